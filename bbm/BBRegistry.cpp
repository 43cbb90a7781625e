// The scheme registry: a fixed table of query callbacks that the scheme
// files' static initialisers fill before anything else runs, the creation of
// the selected scheme by unique number, and the debug-console listing.
//
// The table and its count are constant-initialised (zero before any static
// initialiser runs), so a registration from any translation unit finds them
// ready. Nothing resets them: static initialisers never run a second time.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "BBSchemeFrame.h"
#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "bbm/bbm_text.h"
#include "seams/console.h"

namespace {

// Scheme files hand a query callback to AddBBScheme, and Construct later reads a number from the
// host, finds the callback that answers with that ID and calls the constructor it supplies.
// Answers travel through one void* slot that holds a string, a number or a function pointer
// depending on the question; bbframe::Answer packs it, IdOf and CtorOf unpack it. Construct turns
// a failed step into an error, while the lookup helpers return false.
constexpr const char* kFile = "BadBlockMgr";
constexpr size_t kKeyTextBytes = 100;
constexpr size_t kListingBytes = 2048;
// Flushing here keeps room for one more entry: at most 1023 characters are held, an entry adds at
// most 1023, and 2046 plus the terminator fits in 2048.
constexpr size_t kListingFlushAt = 1024;

// The slot carries the number itself, not an address, so it must not be dereferenced.
uint32_t IdOf(void* answer) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(answer)); }

BadBlockMgr::BB_CTOR_FN CtorOf(void* answer) { return reinterpret_cast<BadBlockMgr::BB_CTOR_FN>(answer); }

// The host gets the error first. The final throw keeps the noreturn promise if ExcErrorMsg comes
// back.
[[noreturn]] void RaiseConstruct(FlashProgAPI* host, uint16_t line, const char* msg) {
    if (host != nullptr) host->ExceptionThrow(ERR_SPECIAL_FEATURE, line, kFile, msg);
    ExcErrorMsg(ERR_SPECIAL_FEATURE, line, kFile, msg);
    throw std::bad_alloc();  // no host to take the error; never return a scheme
}

}  // namespace

// constinit makes the build fail if this ever needed run-time initialisation, which could wipe
// entries other files had already registered.
constinit BB_QUERY_FN BadBlockMgr::BBQ_Ptrs[BadBlockMgr::kMaxBBSchemes] = {};
constinit int BadBlockMgr::iNumBBQEntries = 0;

// An unknown question or a null slot gives false and writes nothing.
bool bbframe::Answer(BB_SUPPORT_QUERY_E question, void** answer, const char* name, uint32_t id, const char* file,
                     BadBlockMgr::BB_CTOR_FN ctor) {
    if (answer == nullptr) return false;
    switch (question) {
        case BB_QUERY_NAME: *answer = const_cast<char*>(name); return true;
        case BB_QUERY_ID: *answer = reinterpret_cast<void*>(static_cast<uintptr_t>(id)); return true;
        case BB_QUERY_FILENAME: *answer = const_cast<char*>(file); return true;
        case BB_QUERY_CTOR: *answer = reinterpret_cast<void*>(ctor); return true;
        default: return false;
    }
}

// Returns the new count, or -1 when the table is full: with three entries held, the next goes into
// slot 3 and 4 is returned. Null callbacks and repeated IDs are accepted, so the scans skip nulls
// and the first entry registered with an ID wins.
int BadBlockMgr::AddBBScheme(BB_QUERY_FN query) {
    if (iNumBBQEntries >= kMaxBBSchemes) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", iNumBBQEntries);
        return -1;
    }
    BBQ_Ptrs[iNumBBQEntries] = query;
    return ++iNumBBQEntries;
}

bool BadBlockMgr::GetBBSchemeCallBack(int id, BB_QUERY_FN* out) {
    if (out == nullptr) return false;
    *out = nullptr;
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BB_QUERY_FN q = BBQ_Ptrs[i];
        if (q == nullptr) continue;
        void* answer = nullptr;
        // The ID is compared as unsigned, so an id of -1 matches 0xFFFFFFFF.
        if (q(BB_QUERY_ID, &answer) && IdOf(answer) == static_cast<uint32_t>(id)) {
            *out = q;
            return true;
        }
    }
    return false;
}

// Callers must go by the return value, since the callback's answer is stored in *name before
// success is decided.
bool BadBlockMgr::BBSchemeGetName(BB_QUERY_FN query, const char** name) {
    if (name != nullptr) *name = nullptr;
    if (query == nullptr || name == nullptr) return false;
    void* answer = nullptr;
    const bool ok = query(BB_QUERY_NAME, &answer);
    *name = static_cast<const char*>(answer);
    return ok && answer != nullptr;
}

// True means the constructor was called; its result is handed on unchecked.
bool BadBlockMgr::BBSchemeContruct(BB_QUERY_FN query, BB_SCHEME_PARAMS* params, BadBlockMgr** out) {
    if (query == nullptr) return false;
    void* answer = nullptr;
    const bool ok = query(BB_QUERY_CTOR, &answer);
    if (!ok) return false;
    if (answer == nullptr) return false;
    BadBlockMgr* made = CtorOf(answer)(params);
    if (out != nullptr) *out = made;
    return true;
}

BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* keyName) {
    FlashProgAPI* host = params != nullptr ? params->flashApi_p : nullptr;
    char key[kKeyTextBytes];
    // A null keyName selects the standard handling-type key. Names over 99 characters are cut, and
    // the cut name is the one looked up.
    std::snprintf(key, sizeof key, "%s", keyName != nullptr ? keyName : m_spec_func_BB_type);
    // The extra 64 bytes hold the words around the key: "Missing parameter: " is 19 characters, so
    // with a 99-character key the text still fits.
    char msg[kKeyTextBytes + 64];

    uint32_t id = 0;
    // A null host ends here too, so the code below can use host without testing it.
    if (host == nullptr || !host->SFValueGet(key, &id)) {
        std::snprintf(msg, sizeof msg, "Missing parameter: %s", key);
        RaiseConstruct(host, __LINE__, msg);
    }

    BB_QUERY_FN query = nullptr;
    for (int i = 0; i < iNumBBQEntries && query == nullptr; ++i) {
        void* answer = nullptr;
        if (BBQ_Ptrs[i] != nullptr && BBQ_Ptrs[i](BB_QUERY_ID, &answer) && IdOf(answer) == id) query = BBQ_Ptrs[i];
    }
    if (query == nullptr) {
        char words[kKeyTextBytes + 16];
        std::snprintf(words, sizeof words, "Unsupported %s", key);
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", words, id);
        RaiseConstruct(host, __LINE__, msg);
    }

    void* name = nullptr;
    // The name must be non-null because it is printed with %s just below.
    if (!query(BB_QUERY_NAME, &name) || name == nullptr)
        RaiseConstruct(host, __LINE__, "Error querying BadBlocking Scheme");
    char line[128];
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s", static_cast<const char*>(name));
    // Posted before the constructor runs, so the log names the chosen scheme even if construction
    // then fails.
    host->EvtLogPost(line);

    void* ctor = nullptr;
    if (!query(BB_QUERY_CTOR, &ctor) || ctor == nullptr)
        RaiseConstruct(host, __LINE__, "Error constructing BadBlocking Scheme");
    return CtorOf(ctor)(params);
}

// Returns the number of table entries, whether or not the text could be printed.
int BadBlockMgr::GetAllBBSchemes() {
    bbm::HeapBuffer buf(kListingBytes);
    if (buf.Data() == nullptr)
        ExcErrorMsg(ERR_SPECIAL_FEATURE, __LINE__, kFile, "No enough memory for the scheme listing text");
    // Tested again because ExcErrorMsg can return when there is no host.
    if (buf.Data() == nullptr) return iNumBBQEntries;
    bbm::TextBuilder text(buf.Data(), buf.Size());
    text.Append("Registered Bad Blocking schemes are:\n");
    for (int i = 0; i < iNumBBQEntries; ++i) {
        BB_QUERY_FN q = BBQ_Ptrs[i];
        if (q == nullptr) {
            ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: fpQuery!=NULL");
            continue;  // without a host the report only prints
        }
        void* answers[4] = {};
        bool ok = true;
        // The question doubles as the index into answers, which relies on the four enumerators
        // running from 0 to 3 in the order name, ID, file name, constructor. The constructor is
        // asked for only to prove that the callback answers; it is not printed.
        for (uint32_t question = BB_QUERY_NAME; question <= BB_QUERY_CTOR && ok; ++question)
            ok = q(static_cast<BB_SUPPORT_QUERY_E>(question), &answers[question]);
        // A line never outgrows what is left after a flush (under 1024 bytes
        // are held then), however long a name is.
        char entry[kListingBytes - kListingFlushAt];
        if (ok) {
            const int n = std::snprintf(entry, sizeof entry, "    %-30s\tID=0x%2X  FileName=%-20s\n",
                                        answers[0] != nullptr ? static_cast<const char*>(answers[0]) : "(null)",
                                        IdOf(answers[1]),
                                        answers[2] != nullptr ? static_cast<const char*>(answers[2]) : "(null)");
            // snprintf returns the length it wanted, so 1024 or more means the newline was lost;
            // it is put back at index 1022, just before the terminator.
            if (n >= static_cast<int>(sizeof entry)) entry[sizeof entry - 2] = '\n';  // cut, still one line
        } else {
            std::snprintf(entry, sizeof entry, "Error querying BadBlocking Scheme\n");
        }
        text.Append("%s", entry);
        if (text.Length() >= kListingFlushAt) {
            dbgprintf("%s", text.Text());
            text.Clear();
        }
    }
    // Prints what has gathered since the last flush; without this a short listing would never
    // appear.
    if (text.Length() > 0) dbgprintf("%s", text.Text());
    return iNumBBQEntries;
}
