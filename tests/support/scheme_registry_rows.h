// The schemes registered in the module, one row each: unique number,
// display name exactly as registered, source file name, and the Special
// Features its constructor needs to build on this device (none for most).
// Every scheme work order adds its rows here.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bbmtest {

struct SchemeRow {
    uint32_t id;
    const char* name;
    const char* file;
    std::vector<std::pair<std::string, std::string>> settings;
};

inline const std::vector<SchemeRow>& RegisteredSchemeRows() {
    static const std::vector<SchemeRow> rows = {
        {0, "None", "BBMgr_None", {}},
        {1, "Skip Bad Blocks", "BBMgr_Skip", {}},
        {6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", {}},
        {219, "QMP with Special BB Mark", "BBMgr_QMPwithSpecialBBM", {}},
        {231, "QMP with BRCM ECC", "BBMgr_QMPBRCMECC", {}},
        {190, "Harman Multiple Partition style", "BBMgr_HarmanMPF", {}},
        {221, "Harman Multiple Partition V2 style", "BBMgr_HarmanMPF_V2", {}},
        {265, "BBM_Visteon", "BBMgr_Visteon", {}},
        {276, "BBM_Visteon_UBI", "BBMgr_Visteon_UBI", {}},
        {105, "Marvell File System", "BBMgr_Marvell", {}},
        {283, "Marvell Multiple Partition style", "BBMgr_MarvellMPF", {}},
        {136, "Infinion Multiple Partitions style", "BBMgr_InfinionMPF", {}},
        {154, "Humax Multiple Partition style", "BBMgr_HumaxHDRMPF", {}},
        {237, "Skip MPF VDRN", "BBMgr_Skip_MPF_VDRN", {}},
        {153, "Multiple Parition Skip for MLC", "BBMgr_SkipMPF_MLC", {}},
        {217, "Qualcomm Multiple Partition style", "BBMgr_Skip_MPF_OMAP", {}},
        {86, "BroadCom XOR Remapping", "BBMgr_BH200_Broadcom", {}},
        {93, "Palm MultiPartition", "BBMgr_Palm_MultiPartition", {}},
        {213, "MTK_MTD_MP", "BBMgr_MTK_MTD_MP", {}},
        {267, "Skip Avaya", "BBMgr_Skip_Avaya", {}},
        {259, "Skip with mixed ECC", "BBMgr_Skip_MixedECC", {}},
        {261, "Skip ECC BL", "BBMgr_Skip_ECC_BL", {}},
        {117, "L5000 Multiple Partition style", "BBMgr_L5000_MPF_BBT", {}},
        {156, "Mixed style Multiple Partition", "BBMgr_MixedStyleMPF", {}},
        {183, "Skip in Partitions with Table", "BBMgr_Skip_Partition_Table", {}},
        {243, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF", {}},
        {26, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", {}},
        {256, "Harman Multiple Partition V3 Qoros", "BBMgr_HarmanMPF_V3", {}},
        {167, "Harman Multiple Partition V2.1", "BBMgr_HarmanMPF_V21", {}},
        {116, "Generic Multiple Partition", "BBMgr_GenericMPF", {}},
        {114, "X-Loader Skip", "BBMgr_X-Loader_Skip", {}},
        {129, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Partition", {}},
        {115, "Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21", {}},
        {266, "QMP v2.1 Enhance", "BBMgr_QualcommMPF_21_Enhance", {}},
        {182, "NComputing L300 0.4", "BBMgr_NC_L300_04", {}},
        {66, "Skip with Partition style", "BBMgr_Skip_Partition", {}},
        {120, "Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot", {}},
        {149, "Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot", {}},
        {215, "Skip with Partition V21 style", "BBMgr_Skip_Partition_V21", {}},
        {9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS", {}},
        {56, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS", {}},
        {43, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS", {}},
        {60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark", {}},
        {21, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip", {}},
        {54, "1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2", {}},
        {84, "Skip with DPS", "BBMgr_Skip_DPS", {}},
        {134, "Skip_MX31", "BBMgr_Skip_MX31", {}},
        {23, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip", {}},
        {150, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip", {}},
        {273, "None_IgnoreBB", "BBMgr_None_IgnoreBB", {}},
        {146, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A", {}},
        {94, "Skip with Required Good Blocks", "BBMgr_Skip_RGB", {}},
        {88, "Skip_Inventec", "BBMgr_Skip_Inventec", {}},
        {98, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC", {}},
        {138, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2", {}},
        {139, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3", {}},
        {176, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4", {}},
        {186, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5", {}},
        {238, "MTK Android Nand Writer 6516", "BBMgr_MTK_Android_NAND_6516", {}},
        {242, "Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC", {}},
        {254, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC", {}},
        {228, "SKIP OMAP4FX7500", "BBMgr_SKIP_OMAP4FX7500", {}},
        {140, "BBM_ReadBack", "BBMgr_ReadBack", {}},
        {203, "Mixed style Multiple Partition", "BBMgr_PhoenixSkipType", {}},
        {107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea", {}},
        {209, "Block 0 Only", "BBMgr_Block0Only", {}},
        {251, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC", {}},
        {192, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC", {}},
        {181, "Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage", {}},
        {278, "Skip With 3 ByteECC", "BBMgr_Skip_With_3ByteECC", {}},
        {108, "Monahans BBM", "BBMgr_Monahans", {}},
        {201, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", {}},
        {230, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC", {}},
        {233, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2", {}},
        {248, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC", {}},
        {225, "Boot Rom", "BBMgr_BootRom", {}},

        {95, "GBBM v2.2 for SMD Image Format", "BBMgr_GBBM22_SMDImageFormat", {}},
        {112, "AMAX GBBM v2.2", "BBMgr_GBBM22_AMAX", {}},

        {33, "Samsung GBBM2", "BBMgr_GBBM2", {}},
        {28, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB", {}},

        {234, "MPF MECC", "BBMgr_MPF_MECC", {}},
        {220, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT", {}},
        {173, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT", {}},

        {218, "HYUNDAI", "BBMgr_HyundaiTelecom", {}},
        {222, "Lexmark RBA style", "BBMgr_Lexmark_RBA",
         {{"Lex: Manufactory ID", "173"}, {"Lex: Device ID", "218"}, {"Lex: Number of Reserved blocks", "40"}}},
        {11, "File System style", "BBMgr_FS", {}},
        {127, "PAN No Map style", "BBMgr_PAN_No_Map", {}},
        {169, "PAN No Map Config style", "BBMgr_PAN_No_Map_Config", {}},

        {174, "Motorola NAND", "BBMgr_Motorola_NAND", {}},
        {16, "Samsung Windows CE style", "BBMgr_SamMS", {}},

        {65, "Voicemate2", "BBMgr_Voicemate2_1_27", {{"Voicemate2 - language cnt", "4"}}},
        {51, "Voicemate2", "BBMgr_Voicemate2", {}},
        {118, "Pantech Bad Block Management", "BBMgr_PantechH9_Skip",
         {{"Pantech_Skip: Boot and DMSS Size (in blocks)", "1"}}},

        {39, "Skip PalmOne", "BBMgr_Skip_PalmOne", {}},
        {247, "Skip BBT", "BBMgr_Skip_BBT", {}},
        {53, "Techsonic Mode4 style", "BBMgr_MODE4", {}},
        {72, "Techsonic Mode5 style", "BBMgr_MODE5", {}},

        {289, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_Xilinx_ECC_BBT", {}},
        {257, "MPF IECC", "BBMgr_MPF_IECC", {}},

        {178, "MTK WCT/SE2/CS5 Style", "BBMgr_MTK_WCT", {}},

        {160, "Multi-Partition w NFC an BBT", "BBMgr_NFC_GMPF_LinBBT", {}},
        {184, "Multiple Partition Uboot", "BBMgr_MPF_Uboot", {}},
        {249, "Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF_BCH4", {}},

        {177, "Skip_MX51", "BBMgr_Skip_MX51", {}},
        {152, "BBM ICERA", "BBMgr_ICERA", {}},
        {240, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC", {}},
        {197, "Skip_iMX51_2Kpage", "BBMgr_Skip_iMX51_2Kpage", {}},

        {275, "RBALGE25", "BBMgr_RBA_LGE25", {}},
        {280, "RBALGE22", "BBMgr_RBA_LGE25", {}},
        {277, "RBALGE14", "BBMgr_RBA_LGE14", {}},
        {193, "BCM Rererved Style", "BBMgr_RBA4BCM", {}},

        {75, "BBM ZIMG", "BBMgr_BBM_ZIMG", {}},
        {272, "Skip SG BBT MPF V2", "BBMgr_Skip_SG_BBT_MPF_V2", {}},
        {244, "Skip_SG_BBT_MPF", "BBMgr_Skip_SG_BBT_MPF", {}},
        {227, "Skip_SG_BBT", "BBMgr_Skip_SG_BBT", {}},

        {262, "Samsung GBBM2 XSR", "BBMgr_Samsung_GBBM2_XSR", {}},
        {77, "Samsung GBBM2.2 For PIA File", "BBMgr_GBBM2_PIA_RFS121", {}},
        {172, "XSR with ADI solution", "BBMgr_ADI_XSR", {}},

        {76, "Datalight FlashFX Pro 3.0", "BBMgrDatalight_v3", {}},
        {210, "Datalight FlashFX Pro 4.1", "BBMgrDatalight_v41", {}},
        {212, "FlashFX Pro 4.1 with OMAP", "BBMgrDatalight_v41_OMAP", {}},
        {142, "FlashFX Pro 3.0 with MarvelECC", "BBMgrDatalight_v3MVECC", {}},
        {141, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3", {}},

        {236, "Monahans_FX41_MIX", "BBMgr_Monahans_FX41_MIX", {}},
        {279, "Qualcomm V2.1 FlashFXPro 4", "BBMgr_QualcommMPF_21_FX4", {}},

        {206, "Datalight FlashFX Pro 3.3", "BBMgrDatalight_v33", {}},
        {208, "FlashFX Pro 3.3 with BCM5892", "BBMgrDatalight_v33_BCM5892", {}},
        {263, "Datalight FlashFX Tera", "BBMgr_Datalight_FlashFX_Tera", {{"ECC store from", "32"}}},
        {166, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS", {}},

        {282, "UBIFS Multiple Partition Style", "BBMgr_UBIFSMPF", {}},
        {250, "HUMAX UBI Style", "BBMgr_HUMAXUBI", {}},

        {281, "Generic MPF NFC IMX28 BBT", "BBMgr_GMPF_NFC_IMX28_BBT", {}},
        {284, "MPF - Davinci", "BBMgr_MPF_DaVinci", {}},

        {232, "MTK WCT/SE2/CS5 Style V310", "BBMgr_MTK_WCT_V310", {}},

        {163, "ADI With HiFFS System", "BBMgr_ADI_HiFFS", {}},
        {214, "MTK_MTD_MP", "BBMgr_TD_HIFFS", {}},
        {148, "WSP NAND Training", "BBMgr_MTK_WSP", {}},

        {111, "Samsung PocketMory Filesystem", "BBMgr_SAMSUNG_Pocketmory", {}},

        {252, "Generic MPF NFC IMX25 BBT", "BBMgr_GMPF_NFC_IMX25_BBT", {}},
        {270, "Generic MPF IMX27 BBT", "BBMgr_GMPF_NFC_IMX27_BBT", {}},

        {185, "MTK WCT/SE2/CS5 Style V306", "BBMgr_MTK_WCT_V306", {}},

        {99, "MTK File Trans format", "BBMgr_MTK", {}},
        {157, "MTK NAND FDM 4.5", "BBMgr_MTK_FDM45", {}},

    };
    return rows;
}

}  // namespace bbmtest
