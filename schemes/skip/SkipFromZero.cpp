/*
 * Shares start-up and teardown among the kind-driven skip schemes: Initialize runs the base set-up
 * and builds the mark table in host memory, and the destructor gives that memory back.
 */
#include "schemes/skip/SkipFromZero.h"

#include "seams/console.h"

SkipFromZero::~SkipFromZero() {
    dbgprintf("%s", m_kind.dtorTrace);
    m_table.Free(m_host_p);
}

void SkipFromZero::Initialize() {
    if (!m_kind.tableFirst) BadBlockMgr::Initialize();
    // A kind with 0 entries skips BuildTable and with it the width check, so its widthError may be
    // null.
    if (m_kind.tableEntries != 0 && !m_table.Built()) BuildTable();
    if (m_kind.tableFirst) BadBlockMgr::Initialize();
}

void SkipFromZero::BuildTable() {
    std::array<skipparts::MarkCode, 3> room{};
    const std::span<const skipparts::MarkCode> codes = MarkCodes(room);
    const bool accepted = (m_dev_word_size == 1 && m_kind.accepts8) || (m_dev_word_size == 2 && m_kind.accepts16);
    if (!accepted) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, m_kind.widthError);
    m_table.Build(m_host_p, m_kind.file, m_kind.tableEntries, codes, m_kind.tableEnd);
}

std::span<const skipparts::MarkCode> SkipFromZero::MarkCodes(std::array<skipparts::MarkCode, 3>&) {
    return std::span<const skipparts::MarkCode>(m_kind.codes.data(), m_kind.codeCount);
}
