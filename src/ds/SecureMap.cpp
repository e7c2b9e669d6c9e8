/*
 * Turns a script map into a text form tied to the device id and back again, for files and for
 * buffers. Both savers get their text from DSMap_SecureForm, and both loaders hand their bytes to
 * DSMap_SecureLoadBytes, which checks the header before it decodes the body. The header depends on
 * the device id alone and is worked out anew for each save and load. The rest lends the map and
 * list tables to the JSON conversions through callbacks, which DS_InstallJsonHooks must set before
 * a conversion calls them.
 */
#include "ds/SecureMap.h"

#include "core/Error.h"
#include "core/Hash.h"
#include "ds/BufferTable.h"
#include "ds/DSList.h"
#include "ds/DSMap.h"
#include "platform/Files.h"
#include "stdlib/Base64.h"
#include "stdlib/Digest.h"
#include "stdlib/Json.h"
#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/ValueMakers.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kHeaderLength = 80;

// Three digits from one character of the id, inserted at a position that
// the id's own characters pick.
std::string Variant(const std::string& id, int32_t* position)
{
    // A base-31 hash picks the position, and unsigned arithmetic lets it wrap. For "ab" the sum is
    // 97 * 31 + 98 = 3105, so the position is 3105 % 2 = 1, the mask 0x5A, the digits 0x62 ^ 0x5A
    // = 56, and the variant "a056b". An empty id gives position 0 and "165".
    uint32_t sum = 0;
    for (unsigned char c : id) sum = sum * 31 + c;
    *position = id.empty() ? 0 : int32_t(sum % id.size());
    const uint8_t mask = (*position & 1) ? 0x5A : 0xA5;
    const uint8_t c = id.empty() ? 0 : uint8_t(id[size_t(*position)]);
    char digits[8];
    snprintf(digits, sizeof digits, "%03d", (c ^ mask) % 1000);
    std::string variant = id;
    variant.insert(size_t(*position), digits);
    return variant;
}

// Hashes the text together with its closing NUL; dropping that byte would change both digests, and
// forms already stored would no longer match.
SHA1Context Sha1WithTerminator(const std::string& text)
{
    SHA1Context c;
    SHA1_Input(c, text.c_str(), text.size() + 1);
    SHA1_Final(c);
    return c;
}

}  // namespace

std::string DSMap_SecureHeader()
{
    int32_t position = 0;
    const SHA1Context a = Sha1WithTerminator(Variant(OS_GetDeviceId(), &position));
    char at[8];
    snprintf(at, sizeof at, "%06d", position);
    const SHA1Context b = Sha1WithTerminator(at);
    char header[kHeaderLength + 1];
    // Each pass writes 16 hex digits and a NUL that the next pass overwrites; the last NUL lands
    // at index 80, hence the extra byte. The two digests alternate word by word.
    for (int i = 0; i < 5; ++i) snprintf(header + 16 * i, 17, "%08x%08x", a.state[i], b.state[i]);
    return header;
}

bool DSMap_SecureHeaderMatches(const char* stored)
{
    const std::string header = DSMap_SecureHeader();
    // Compares ten groups of eight digits and stops at the first that differs. A stored text that
    // ends early differs in the group with its NUL, so nothing after that is read.
    for (int i = 0; i < 10; ++i)
        if (strncmp(stored + 8 * i, header.c_str() + 8 * i, 8) != 0) return false;
    return true;
}

std::string DSMap_SecureForm(int32_t map)
{
    // An empty map is stored as "{ }", the text a missing map gets too.
    std::string json = JSON_EncodeDSMap(map, false);
    if (json == "{}") json = "{ }";
    // The NUL is encoded with the text, so the decoded body brings its own end.
    const int32_t n = int32_t(json.size()) + 1;
    std::vector<char> body(size_t(Base64_EncodedLength(n)) + 1);
    base64_encode(json.c_str(), n, body.data(), int32_t(body.size()));
    return DSMap_SecureHeader() + body.data();
}

int32_t DSMap_SecureLoadBytes(const uint8_t* bytes, int32_t length)
{
    // A form shorter than its header has no body to size.
    if (!bytes || length < kHeaderLength) return -1;
    const std::string header(reinterpret_cast<const char*>(bytes), kHeaderLength);
    if (!DSMap_SecureHeaderMatches(header.c_str())) return -1;
    const std::string body(reinterpret_cast<const char*>(bytes) + kHeaderLength, size_t(length - kHeaderLength));
    // Four characters decode to at most three bytes, so the spare zeros keep the text terminated
    // even for a body cut short: 8 characters make length 88 and 3 * 9 / 4 + 4 = 10 bytes for at
    // most 6. The 64-bit product cannot overflow for a large length.
    std::vector<uint8_t> decoded(size_t(3 * (int64_t(length) - 79) / 4 + 4), 0);
    Base64_Decode(body.c_str(), int32_t(decoded.size()), decoded.data(), true);
    return JSON_ParseToDSMap(reinterpret_cast<const char*>(decoded.data()));
}

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)

void SetSecureMapRef(RValue& result, int32_t index) { DS_SetRef(result, REFKIND_DS_MAP, index); }

BUILTIN(F_SecureSave)
{
    result.kind = RV_NUMBER;
    result.real = 0;
    const int32_t map = DS_ArgIndex(args, 0, REFKIND_DS_MAP, g_DSMaps.count,
                                    reinterpret_cast<const void* const*>(g_DSMaps.slots));
    if (map < 0) return;
    const std::string form = DSMap_SecureForm(map);
    File_SaveWhole(QZGS(args, 1), form.data(), int32_t(form.size()));
}

BUILTIN(F_SecureSaveBuffer)
{
    result.kind = RV_NUMBER;
    result.real = 0;
    const int32_t map = DS_ArgIndex(args, 0, REFKIND_DS_MAP, g_DSMaps.count,
                                    reinterpret_cast<const void* const*>(g_DSMaps.slots));
    if (map < 0) return;
    const int32_t id = QZGI32(args, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (!buffer) {
        result.real = -1;
        return Error_Raise("Illegal Buffer Index %d", id);
    }
    RValue text = {{0.0}, 0, RV_UNDEFINED};
    RValue_InitString(&text, DSMap_SecureForm(map).c_str());
    result.real = buffer->WriteTyped(eBuffer_Text, &text);
    RValue_Free(&text);
}

BUILTIN(F_SecureLoad)
{
    SetSecureMapRef(result, -1);
    std::string path;
    File_ResolveSavePath(path, QZGS(args, 0));
    int32_t length = 0;
    uint8_t* bytes = File_ExistsAtPath(path) ? File_LoadWhole(path, &length) : nullptr;
    if (!bytes) return;
    SetSecureMapRef(result, DSMap_SecureLoadBytes(bytes, length));
    Mem_Free(bytes);
}

BUILTIN(F_SecureLoadBuffer)
{
    SetSecureMapRef(result, -1);
    IBuffer* buffer = Buffer_Get(QZGI32(args, 0));
    if (!buffer || buffer->m_size < kHeaderLength) return;
    std::vector<uint8_t> bytes(size_t(buffer->m_size));
    if (buffer->Read(bytes.data(), kHeaderLength) < kHeaderLength) return;
    // Both reads go on from the buffer's current position, so the form's length is built from what
    // this Read returns, not from m_size.
    const int32_t rest = buffer->Read(bytes.data() + kHeaderLength, buffer->m_size - kHeaderLength);
    SetSecureMapRef(result, DSMap_SecureLoadBytes(bytes.data(), kHeaderLength + rest));
}

#undef BUILTIN

// The JSON conversions' view of the map and list tables.
const void* FindMap(int32_t index) { return g_DSMaps.At(index); }
const void* FindList(int32_t index) { return g_DSLists.At(index); }

void ForEachMapEntry(const void* map, void (*visit)(const RValue*, const RValue*, void*), void* context)
{
    static_cast<const CDSMap*>(map)->ForEach([&](const DSMapEntry* e) { visit(&e->key, &e->value, context); });
}

void ForEachListEntry(const void* list, void (*visit)(const RValue*, void*), void* context)
{
    const auto* l = static_cast<const CDSList*>(list);
    for (int32_t i = 0; i < l->m_count; ++i) visit(&l->m_entries[i], context);
}

// The new map has no index yet; it belongs to the caller until StoreMap puts it in the table.
void* NewMap() { return new CDSMap(256); }
// JSON data repeats its member names in every object: a short name met
// lately shares one string record (its text never changes) instead of
// making its own. At most kRecentNames short names stay held between calls.
constexpr size_t kSharedNameLength = 64;
constexpr size_t kRecentNames = 64;

// A name's hash fixes its one slot, so a different name with the same remainder replaces the one
// held there. Use the pointer before the next call, which may refill that slot.
const RValue* SharedName(const char* key)
{
    static RValue recent[kRecentNames] = {};
    RValue* slot = &recent[Hash_MurmurString(key) % kRecentNames];
    const bool same = RValue_GetKind(slot) == RV_STRING && slot->str && slot->str->text && !strcmp(slot->str->text, key);
    if (!same) {
        RValue_Free(slot);
        RValue_InitString(slot, key);
    }
    return slot;
}

bool MapAdd(void* map, const char* key, const RValue* value)
{
    if (strlen(key) <= kSharedNameLength) return static_cast<CDSMap*>(map)->Add(SharedName(key), value);
    RValue k = {{0.0}, 0, RV_UNDEFINED};
    RValue_InitString(&k, key);
    const bool added = static_cast<CDSMap*>(map)->Add(&k, value);
    RValue_Free(&k);
    return added;
}
int32_t StoreMap(void* map) { return g_DSMaps.Add(static_cast<CDSMap*>(map)); }
void* NewList() { return new CDSList; }
void ListAdd(void* list, const RValue* value) { static_cast<CDSList*>(list)->Add(value); }
int32_t StoreList(void* list)
{
    const int32_t index = DS_AllocListSlot();
    g_DSLists.slots[index] = static_cast<CDSList*>(list);
    return index;
}

}  // namespace

// The handlers read args without looking at the argument count, so the counts given here must
// cover each index they use.
void SecureMap_Register()
{
    Function_Add("ds_map_secure_save", F_SecureSave, 2);
    Function_Add("ds_map_secure_save_buffer", F_SecureSaveBuffer, 2);
    Function_Add("ds_map_secure_load", F_SecureLoad, 1);
    Function_Add("ds_map_secure_load_buffer", F_SecureLoadBuffer, 1);
}

void DS_InstallJsonHooks()
{
    JsonContainerHooks& h = JSON_ContainerHooks();
    h.lock = [] { DS_Lock(0); };
    h.unlock = [] { DS_Unlock(0); };
    h.findMap = FindMap;
    h.findList = FindList;
    h.forEachMapEntry = ForEachMapEntry;
    h.forEachListEntry = ForEachListEntry;
    h.newMap = NewMap;
    h.mapAdd = MapAdd;
    h.storeMap = StoreMap;
    h.newList = NewList;
    h.listAdd = ListAdd;
    h.storeList = StoreList;
    h.mapMark = DS_MARK_MAP;
    h.listMark = DS_MARK_LIST;
}
