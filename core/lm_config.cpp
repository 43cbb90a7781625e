// The two blocks the loading side reads, each in its own section:
//
// lm_configuration (4164 bytes, big-endian)
//   0 u32 magic 0x2BAD4ADA    4 u32 text area size 4096    8 u32 text length
//  12 u32 0   16 u32 0   20 u32 address of the block (0 here: nothing links it at a 32-bit address)
//  24 12 bytes zero   36 32 bytes name "OSE load module"   68 4096 bytes text ("KEY=value\n" lines)
//
// algo_signature (1040 bytes)
//   0 40 bytes banner   40 1000 bytes text: OS, Compiler, Builddate, Encryption, Signature lines
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "LmEntry.h"

namespace {

constexpr std::string_view kIdentity = NAND_LM_IDENTITY;
constexpr std::string_view kSignature = NAND_LM_SIGNATURE;
static_assert(kIdentity.size() == 8, "the module identity has 8 characters");
static_assert(kSignature.size() == 58, "the signature has 58 hexadecimal characters");

constexpr size_t kCfgSize = 4164, kCfgTextArea = 4096, kCfgTextOff = 68, kCfgNameOff = 36, kCfgNameSize = 32;
constexpr size_t kSigSize = 1040, kSigBannerSize = 40, kSigTextOff = 40, kSigTextSize = 1000;

struct Text {
    std::array<char, kCfgTextArea> chars{};
    size_t len = 0;
    constexpr Text& operator<<(std::string_view s) {
        for (char c : s) chars[len++] = c;
        return *this;
    }
};

constexpr Text ConfigText() {
    Text t;
    t << "OSE_LM_IDENTITY=" << kIdentity << "\n"
      << "OSE_LM_STACK_SIZES=64,128,256,512,0x400,0x800,0x1000,0x2000\n"
      << "OSE_LM_SIGNAL_SIZES=8,16,32,64,128,0x100,0x400,0x1000\n"
      << "OSE_LM_POOL_SIZE=0x8000\n"
      << "OSE_LM_SUPERVISOR_MODE=YES\n"
      << "OSE_LM_MAIN_NAME=" << kIdentity << "\n"
      << "OSE_LM_MAIN_STACK_SIZE=0x1000\n"
      << "OSE_LM_MAIN_PRIORITY=20\n";
    return t;
}

constexpr Text SignatureText() {
    Text t;
    t << "OS=OSE 4.3.1\n"
      << "Compiler=" << NAND_COMPILER_LINE << "\n"
      << "Builddate=" << NAND_BUILD_DATE << "\n"
      << "Encryption=1\n"
      << "Signature=" << kSignature;
    return t;
}

constexpr void PutBe32(std::array<uint8_t, kCfgSize>& b, size_t off, uint32_t v) {
    b[off] = static_cast<uint8_t>(v >> 24);
    b[off + 1] = static_cast<uint8_t>(v >> 16);
    b[off + 2] = static_cast<uint8_t>(v >> 8);
    b[off + 3] = static_cast<uint8_t>(v);
}

constexpr std::array<uint8_t, kCfgSize> BuildConfig() {
    std::array<uint8_t, kCfgSize> b{};
    constexpr Text text = ConfigText();
    static_assert(text.len < kCfgTextArea, "the settings fit the text area with its terminating zero");
    PutBe32(b, 0, 0x2BAD4ADA);
    PutBe32(b, 4, kCfgTextArea);
    PutBe32(b, 8, static_cast<uint32_t>(text.len));
    PutBe32(b, 12, 0);
    PutBe32(b, 16, 0);
    PutBe32(b, 20, 0);
    constexpr std::string_view name = "OSE load module";
    static_assert(name.size() < kCfgNameSize);
    for (size_t i = 0; i < name.size(); ++i) b[kCfgNameOff + i] = static_cast<uint8_t>(name[i]);
    for (size_t i = 0; i < text.len; ++i) b[kCfgTextOff + i] = static_cast<uint8_t>(text.chars[i]);
    return b;
}

constexpr std::array<uint8_t, kSigSize> BuildSignature() {
    std::array<uint8_t, kSigSize> b{};
    constexpr std::string_view banner = "Quorvane Corporation Algorithm";
    static_assert(banner.size() < kSigBannerSize);
    constexpr Text text = SignatureText();
    static_assert(text.len < kSigTextSize, "the signature text fits its area");
    for (size_t i = 0; i < banner.size(); ++i) b[i] = static_cast<uint8_t>(banner[i]);
    for (size_t i = 0; i < text.len; ++i) b[kSigTextOff + i] = static_cast<uint8_t>(text.chars[i]);
    return b;
}

constexpr auto kConfig = BuildConfig();
constexpr auto kSignatureBlock = BuildSignature();
static_assert(kCfgTextOff + kCfgTextArea == kCfgSize && kCfgNameOff + kCfgNameSize == kCfgTextOff);
static_assert(kSigTextOff + kSigTextSize == kSigSize && kSigBannerSize == kSigTextOff);

}  // namespace

// Kept by the linker (used) in the sections the loader looks for.
__attribute__((section(".lm_configuration"), used)) const std::array<uint8_t, 4164> lm_configuration = kConfig;
__attribute__((section(".algo_signature"), used)) const std::array<uint8_t, 1040> algo_signature = kSignatureBlock;
