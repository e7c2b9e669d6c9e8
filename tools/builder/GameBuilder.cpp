/*
 * Assembles a game description into the bytes of one FORM container and records where its parts
 * landed. Game_Build first applies the steps that add pages, entries or code to a copy of the
 * description, then Build checks the code and names and writes the chunks in a fixed order.
 * Offsets not yet known are written as zeros and patched: lists and sizes as soon as their content
 * is placed, texts when Strings lays out the table. Code has to run before Variables and
 * Functions, which thread their use lists through the bytecode, and Strings after every chunk that
 * refers to a text.
 */
#include "builder/GameBuilder.h"
#include "builder/ByteWriter.h"

#include "builder/AssetWriters.h"
#include "builder/TextureChunks.h"
#include "builder/TextureGroupWriter.h"
#include "builder/ViewAngles.h"

#include "assembler/Assembler.h"
#include "vm/Instruction.h"

#include <algorithm>
#include <cstring>

// The pair keeps the plain name, since Scripts() adds the prefix itself when it writes the name
// and looks constructors up without it. The second half names the code entry added here.
void GameDescription::AddScript(const std::string& name, const std::string& text, int32_t arguments)
{
    code.push_back({"vxl_Script_" + name, text, arguments});
    scripts.emplace_back(name, "vxl_Script_" + name);
}

namespace {

// Bytes of the file with deferred text references: each text becomes a
// string-table entry, and references to it point at its first character.
class Writer {
public:
    // The whole file from byte 0, so an index into it is also a file offset. Chunk writers outside
    // this class append to it directly.
    std::vector<uint8_t> out;

    // The offset the next byte will get; the 32-bit cast limits the file to what fits in a
    // uint32_t.
    uint32_t Pos() const { return static_cast<uint32_t>(out.size()); }
    void U8(uint8_t v) { out.push_back(v); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void I32(int32_t v) { Put(static_cast<uint32_t>(v), 4); }
    void F32(float f)
    {
        uint32_t bits;
        memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Zeros(size_t n) { out.insert(out.end(), n, 0); }
    // A count and room for that many pointers, filled in later; returns
    // where the pointers start.
    uint32_t PointerList(uint32_t count)
    {
        // The count goes out first and the returned position is that of slot 0, so callers patch
        // slot i at the result plus 4 * i. Slots never patched stay 0.
        U32(count);
        const uint32_t at = Pos();
        Zeros(4ull * count);
        return at;
    }
    void Pad4()
    {
        while (out.size() % 4) out.push_back(0);
    }
    // Overwrites four bytes that must already exist, low byte first; it never grows the file.
    void SetU32(uint32_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t GetU32(uint32_t at) const
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(out[at + i]) << (8 * i);
        return v;
    }
    // A text reference; the empty text with `optional` is no text (0).
    void Text(const std::string& text, bool optional = false)
    {
        // Only the position is noted here, and Strings() fills it in later. A required text that
        // is empty still gets a reference and so a table entry, while an optional one leaves the
        // word 0 for good.
        if (!(optional && text.empty())) m_refs.emplace_back(Pos(), text);
        U32(0);
    }
    // Returns the position of the tag, which EndChunk needs to find the size word four bytes on.
    uint32_t BeginChunk(const char* tag)
    {
        const uint32_t at = Pos();
        out.insert(out.end(), tag, tag + 4);
        U32(0);
        return at;
    }
    // The size counts only the bytes after the tag and the size word: a chunk begun at 100 and
    // ended at 140 holds 32.
    void EndChunk(uint32_t at) { SetU32(at + 4, Pos() - at - 8); }

    const std::vector<std::pair<uint32_t, std::string>>& Refs() const { return m_refs; }

private:
    void Put(uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<std::pair<uint32_t, std::string>> m_refs;
};

// Source points into the description's code list, so that list must outlive the build and stay
// unmoved.
struct AssembledCode {
    const GameCode* source;
    AsmOutput output;
    uint32_t at = 0;  // file offset of the bytecode
};

// Names in first-seen order, each with the file offsets of its uses.
struct References {
    // Kept beside the map because the map sorts its keys, while the file lists names in the order
    // they were first seen.
    std::vector<std::string> names;
    std::map<std::string, std::vector<uint32_t>> uses;

    void Declare(const std::string& name)
    {
        // emplace reports whether the name was new, so declaring a name twice neither lists it
        // again nor drops its uses.
        if (uses.emplace(name, std::vector<uint32_t>()).second) names.push_back(name);
    }
    void Use(const std::string& name, uint32_t at)
    {
        Declare(name);
        uses[name].push_back(at);
    }
};

class Build {
public:
    // Keeps the description by reference and writes into result and error, so the caller has to
    // keep all three alive through Run().
    Build(const GameDescription& game, BuiltGame* result, std::string* error,
          std::vector<std::vector<int32_t>> frameEntries, std::vector<int32_t> fontEntries)
        : m_game(game), m_result(result), m_error(error), m_frameEntries(std::move(frameEntries)),
          m_fontEntries(std::move(fontEntries))
    {
    }

    bool Run()
    {
        // Both checks come before any output. CheckNames looks names up in the index that
        // AssembleAll fills, so the order matters, and a failure leaves the result's bytes empty.
        if (!AssembleAll() || !CheckNames()) return false;
        // The container's own size word is left 0 and set once every chunk is in place.
        m_w.out.assign({'F', 'O', 'R', 'M', 0, 0, 0, 0});
        Header();
        if (m_game.writeOptions) Options();
        if (!m_game.languageKeys.empty() || !m_game.languages.empty()) Languages();
        Scripts();
        if (!m_game.extensions.empty()) Extensions();
        if (m_game.writeObjects || !m_game.objects.empty()) Objects();
        // A room's own sequence list names sequences, so such rooms follow
        // SEQN, as in the engine's own files.
        const bool roomSequences = std::any_of(m_game.rooms.begin(), m_game.rooms.end(),
                                               [](const GameRoomDesc& r) { return !r.sequences.empty(); });
        if (!m_game.rooms.empty() && !roomSequences) Rooms();
        TextureChunks_Write(m_game, &m_w.out, m_result);
        TextureGroups_Write(m_game, &m_w.out, m_result);
        if (!m_game.sprites.empty()) Sprites();
        if (!m_game.fonts.empty()) Fonts();
        if (!m_game.shaders.empty()) {
            // The chunk is about to start at Pos(), so its content begins 8 bytes later, after tag
            // and size. The other emplace calls with + 8 follow the same rule.
            m_result->chunks.emplace("SHDR", m_w.Pos() + 8);
            Shaders_WriteChunk(&m_w.out, m_game.shaders, &m_result->shaderAt);
        }
        if (!m_game.uiLayers.empty()) {
            m_result->chunks.emplace("UILR", m_w.Pos() + 8);
            UILR_Write(&m_w.out, m_game.uiLayers);
        }
        // Backgrounds, sequences, sounds and other assets. A room with a sequence list has to wait
        // until these are out.
        Assets();
        if (roomSequences) Rooms();
        CodeIndexChunk("GLOB", m_game.globalScripts);
        if (!m_game.gameEnd.empty()) CodeIndexChunk("VXEN", m_game.gameEnd);
        // Places the bytecode and collects every variable and function use at its final offset.
        // The two calls after it need those offsets and write into the bytecode already in the
        // file.
        Code();
        Variables();
        Functions();
        Strings();
        // These bytes are copied as given, after the string table is laid out, so they cannot hold
        // text references for this builder to patch.
        for (const auto& [tag, data] : m_game.extraChunks) {
            const uint32_t at = Begin(tag.c_str());
            m_w.out.insert(m_w.out.end(), data.begin(), data.end());
            m_w.EndChunk(at);
        }
        // As with a chunk, the total leaves out the first 8 bytes.
        m_w.SetU32(4, m_w.Pos() - 8);
        m_result->bytes = std::move(m_w.out);
        return true;
    }

private:
    // Returns false so that a caller can record the message and stop in one return statement.
    bool Fail(const std::string& text)
    {
        *m_error = text;
        return false;
    }

    // Version 15 is the border for the instruction numbering, the code entry fields and the VARI
    // and FUNC headers.
    bool NewerLayout() const { return m_game.version >= 15; }

    // Records where the content starts, not the tag. emplace keeps the first position if a tag
    // comes twice.
    uint32_t Begin(const char* tag)
    {
        const uint32_t at = m_w.BeginChunk(tag);
        m_result->chunks.emplace(std::string(tag, 4), at + 8);
        return at;
    }

    bool AssembleAll()
    {
        // One assembler serves every entry, so push.s operands index a single string list shared
        // by the whole game, which Strings() writes first.
        for (const GameCode& code : m_game.code) {
            AssembledCode a{&code, {}, 0};
            if (!m_asm.Assemble(code.text, &a.output)) return Fail(code.name + ": " + m_asm.Error());
            // The rewrite happens in place before the entry is stored, and its message gets the
            // entry's name in front.
            if (!NewerLayout() && !ToOlderNumbering(&a.output.code)) return Fail(code.name + ": " + *m_error);
            // An entry's index is its place in m_code, the same order Code() uses for the list in
            // the file. Two entries with one name would make lookups ambiguous, so that is an
            // error.
            if (!m_index.emplace(code.name, static_cast<int32_t>(m_code.size())).second)
                return Fail("two code entries named " + code.name);
            m_code.push_back(std::move(a));
        }
        return true;
    }

    // Files before version 15 number the operations the older way; the
    // loader renumbers them. push.l, push.g, push.b, push.i and popz have
    // no older form.
    bool ToOlderNumbering(std::vector<uint8_t>* code)
    {
        using namespace vm;
        // Walks instruction by instruction, since operand words must not be renumbered.
        for (size_t at = 0; at + 4 <= code->size();) {
            uint32_t w;
            memcpy(&w, code->data() + at, 4);
            const uint32_t op = Instr_Operation(w);
            uint32_t old = op;
            if (op == kOperationSet) {
                // The older form has an operation for each comparison, so the comparison kind
                // moves into the number: kind 3 becomes 16 + 3 = 19.
                old = 16 + Instr_Comparison(w);
            } else if (op >= kOperationB && op <= kOperationExit) {
                old = op + 1;
            } else if (op >= kOperationPop && op < kOperationSet) {
                old = op - 4;
            } else if (op != kOperationPush && op != kOperationExtended) {
                *m_error = "operation " + std::to_string(op) + " has no older form";
                return false;
            }
            // Only the five operation bits, 24 to 28, are replaced; types and operand bits stay as
            // assembled.
            const uint32_t rewritten = (w & ~(0x1Fu << 24)) | (old << 24);
            memcpy(code->data() + at, &rewritten, 4);
            // The length comes from the word as it was before the rewrite, because Instr_Length is
            // given the current numbering.
            at += static_cast<size_t>(Instr_Length(w));
        }
        return true;
    }

    bool CheckNames()
    {
        // An empty name means no code and passes; a name that is given must match an assembled
        // entry. The later m_index.at() calls for scripts, objects and rooms rely on this.
        auto known = [this](const std::string& name) { return name.empty() || m_index.count(name); };
        for (const auto& script : m_game.scripts)
            if (!known(script.second)) return Fail("script " + script.first + ": no code entry " + script.second);
        // These lists have no empty slots, so here an empty name is an error too.
        for (const auto* list : {&m_game.globalScripts, &m_game.gameEnd})
            for (const std::string& name : *list)
                if (!m_index.count(name)) return Fail("no code entry " + name);
        for (const GameObjectDesc& o : m_game.objects)
            for (const GameEventDesc& e : o.events)
                if (!known(e.code)) return Fail("object " + o.name + ": no code entry " + e.code);
        // Rooms are checked along with both code names of each instance, as CodeIndex() would
        // throw on an unknown one.
        for (const GameRoomDesc& r : m_game.rooms) {
            if (!known(r.code)) return Fail("room " + r.name + ": no code entry " + r.code);
            for (const GameRoomInstanceDesc& i : r.instances)
                if (!known(i.code) || !known(i.preCreateCode)) return Fail("room " + r.name + ": no instance code entry");
        }
        return true;
    }

    // --- GEN8, OPTN, LANG -------------------------------------------------------------

    static uint32_t RoomOrderAt(uint8_t version)
    {
        // The list starts later as versions add header fields: 44 below version 8, 100 for 8 and
        // 9, then 104, 112, 120 and 124 for 10 to 13, and 128 from 14 on.
        if (version < 8) return 44;
        if (version < 10) return 100;
        static const uint32_t kAt[] = {104, 112, 120, 124};
        return version < 14 ? kAt[version - 10] : 128;
    }

    // The last instance id the authoring side would write: the highest id a
    // room places, 100000 when none does.
    static uint32_t HighestPlacedId(const GameDescription& g)
    {
        // Starting from 100000 also means that ids below it never lower the result.
        int64_t last = 100000;
        for (const GameRoomDesc& r : g.rooms)
            for (const GameRoomInstanceDesc& i : r.instances) last = std::max<int64_t>(last, i.id);
        return static_cast<uint32_t>(last);
    }

    void Header()
    {
        const GameDescription& g = m_game;
        const uint32_t chunk = Begin("GEN8");
        const uint32_t d = m_w.Pos();
        const uint32_t orderAt = RoomOrderAt(g.version);
        const uint32_t count = static_cast<uint32_t>(g.roomOrder.size());
        // From version 14 a fixed tail follows the room order, and with 3 rooms the block is 176 +
        // 12 = 188 bytes. Earlier versions end with the list but take at least 132: version 13
        // with 3 rooms needs 124 + 4 + 12 = 140, version 7 needs only 60 and gets 132.
        const uint32_t size = g.version >= 14 ? 176 + 4 * count : std::max<uint32_t>(orderAt + 4 + 4 * count, 132);
        m_w.Zeros(size);
        // Offsets here count from the start of the content, whereas TextAt takes file offsets and
        // so gets d added.
        auto at = [&](uint32_t offset, uint32_t v) { m_w.SetU32(d + offset, v); };
        m_w.out[d] = g.debuggerDisabled ? 1 : 0;
        m_w.out[d + 1] = g.version;
        TextAt(d + 8, g.configName, true);
        // A last id of 0 in the description means it is worked out from the rooms.
        at(12, g.lastInstanceId ? g.lastInstanceId : HighestPlacedId(g));
        at(16, g.secondIdCounter);
        at(20, g.gameId);
        TextAt(d + 40, g.projectName, true);
        // Below version 8 the room order starts at 44, so with enough rooms these offsets would
        // fall inside the list. Each version test that follows guards a field in the same way.
        if (g.version >= 8) {
            at(60, g.windowWidth);
            at(64, g.windowHeight);
            at(68, g.windowFlags);
        }
        // Versions 8 and 9 have the room count at 100, so the display name can only go there from
        // version 10.
        if (g.version >= 10) TextAt(d + 100, g.displayName, true);
        // The 64-bit flags are split, low half first. In version 11 offset 112 holds the room
        // count instead.
        if (g.version >= 12) {
            at(112, static_cast<uint32_t>(g.optionFlags));
            at(116, static_cast<uint32_t>(g.optionFlags >> 32));
        }
        // Version 13 has the room count at this offset.
        if (g.version >= 14) at(124, g.debuggerPort);
        at(orderAt, count);
        for (uint32_t i = 0; i < count; ++i) at(orderAt + 4 + 4 * i, static_cast<uint32_t>(g.roomOrder[i]));
        if (g.version >= 14) {
            uint32_t bits;
            memcpy(&bits, &g.gameSpeed, 4);
            // The position moves with the list: with 3 rooms the speed sits at 184, the last word
            // of the 188-byte block.
            at(172 + 4 * count, bits);
        }
        m_w.EndChunk(chunk);
    }

    // A text reference written at a position already in the file.
    void TextAt(uint32_t at, const std::string& text, bool optional)
    {
        // The field was zeroed with the rest of the header, so skipping an empty optional text
        // leaves 0 there. Others wait in m_lateRefs until Strings() knows their offsets.
        if (optional && text.empty()) return;
        m_lateRefs.emplace_back(at, text);
    }

    void Options()
    {
        const GameOptionsDesc& o = m_game.options;
        const uint32_t chunk = Begin("OPTN");
        m_w.I32(-1);
        m_w.I32(2);
        // The 64-bit flags go out as two words, low half first.
        m_w.U32(static_cast<uint32_t>(o.flags));
        m_w.U32(static_cast<uint32_t>(o.flags >> 32));
        m_w.U32(0);
        m_w.U32(o.windowColour);
        m_w.Zeros(36);
        m_w.I32(static_cast<int32_t>(o.constants.size()));
        // Both halves of a constant are required texts, so an empty value still points at an empty
        // string in the table.
        for (const auto& [name, value] : o.constants) {
            m_w.Text(name);
            m_w.Text(value);
        }
        m_w.EndChunk(chunk);
    }

    void Languages()
    {
        const uint32_t chunk = Begin("LANG");
        m_w.U32(1);
        m_w.I32(static_cast<int32_t>(m_game.languages.size()));
        m_w.I32(static_cast<int32_t>(m_game.languageKeys.size()));
        // Keys come once, before the languages, and each language then lists its texts in the same
        // order without repeating them.
        for (const std::string& key : m_game.languageKeys) m_w.Text(key);
        for (const GameLanguageDesc& language : m_game.languages) {
            m_w.Text(language.name);
            m_w.Text(language.region);
            // Every language writes as many texts as there are keys. With 3 keys and 1 string, the
            // other two become empty strings, and strings beyond the last key are ignored.
            for (size_t k = 0; k < m_game.languageKeys.size(); ++k)
                m_w.Text(k < language.strings.size() ? language.strings[k] : std::string());
        }
        m_w.EndChunk(chunk);
    }

    // --- SCPT, GLOB, VXEN -----------------------------------------------------------------

    void Scripts()
    {
        const uint32_t chunk = Begin("SCPT");
        const uint32_t count = static_cast<uint32_t>(m_game.scripts.size());
        // The list covers empty slots too, so a script's index in the file equals its index in the
        // description.
        const uint32_t list = m_w.PointerList(count);
        for (uint32_t i = 0; i < count; ++i) {
            const auto& [name, code] = m_game.scripts[i];
            if (code.empty()) continue;  // an empty slot: the index stays taken
            m_w.SetU32(list + 4 * i, m_w.Pos());
            // The script's name in the file carries the same prefix that AddScript gives to code
            // entries.
            m_w.Text("vxl_Script_" + name);
            // Bit 31 marks a constructor's code index.
            const uint32_t constructor = m_game.constructors.count(name) ? 0x80000000u : 0;
            m_w.U32(static_cast<uint32_t>(m_index.at(code)) | constructor);
        }
        m_w.EndChunk(chunk);
    }

    // Writes a count and then plain code indexes, with no offsets. Names must have passed
    // CheckNames, since an unknown one would make at() throw.
    void CodeIndexChunk(const char* tag, const std::vector<std::string>& names)
    {
        const uint32_t chunk = Begin(tag);
        m_w.U32(static_cast<uint32_t>(names.size()));
        for (const std::string& name : names) m_w.I32(m_index.at(name));
        m_w.EndChunk(chunk);
    }

    // --- OBJT -------------------------------------------------------------------------------

    void Objects()
    {
        const uint32_t chunk = Begin("OBJT");
        const uint32_t count = static_cast<uint32_t>(m_game.objects.size());
        const uint32_t list = m_w.PointerList(count);
        // Sized for every object up front so indexes match the description; unused objects keep
        // offset 0 and empty event lists.
        m_result->objectAt.assign(count, 0);
        m_result->objectEventsAt.assign(count, 0);
        m_result->eventAt.assign(count, {});
        m_result->actionAt.assign(count, {});
        for (uint32_t i = 0; i < count; ++i) {
            // Skipping leaves the slot's offset at 0 without shifting the objects after it.
            if (m_game.objects[i].unused) continue;
            m_w.SetU32(list + 4 * i, m_w.Pos());
            m_result->objectAt[i] = m_w.Pos();
            ObjectRecord(m_game.objects[i], i);
        }
        m_w.EndChunk(chunk);
    }

    // Field order is the file format here, as nothing in the record is tagged. The index i only
    // serves to note positions in the result.
    void ObjectRecord(const GameObjectDesc& o, uint32_t i)
    {
        m_w.Text(o.name, true);
        m_w.U32(o.sprite);
        for (bool flag : {o.visible, o.managed, o.solid}) m_w.U32(flag ? 1 : 0);
        m_w.I32(o.depth);
        m_w.U32(o.persistent ? 1 : 0);
        m_w.I32(o.parent);
        m_w.I32(o.mask);
        // The physics block has no marker of its own; only the version tells whether it is there.
        if (m_game.version > 5) PhysicsBlock(o);
        m_result->objectEventsAt[i] = m_w.Pos();
        EventTable(o, i);
    }

    void PhysicsBlock(const GameObjectDesc& o)
    {
        m_w.U32(o.usesPhysics ? 1 : 0);
        m_w.U32(o.sensor ? 1 : 0);
        m_w.U32(o.shape);
        m_w.F32(o.density);
        m_w.F32(o.restitution);
        m_w.I32(o.group);
        m_w.F32(o.linearDamping);
        m_w.F32(o.angularDamping);
        // The vertex count stands apart from the vertices: from version 9 on, friction and two
        // flags come between them.
        m_w.U32(static_cast<uint32_t>(o.vertices.size()));
        if (m_game.version >= 9) {
            m_w.F32(o.friction);
            m_w.U32(o.awake ? 1 : 0);
            m_w.U32(o.kinematic ? 1 : 0);
        }
        for (const auto& [x, y] : o.vertices) {
            m_w.F32(x);
            m_w.F32(y);
        }
    }

    // K list offsets, then each kind's list {M, M record offsets}, each
    // record {number, action count, first action} and its action (the code
    // index at byte 32).
    void EventTable(const GameObjectDesc& o, uint32_t i)
    {
        // A list is written for each kind, even one without events, so no offset in the table
        // stays 0.
        const uint32_t kinds = static_cast<uint32_t>(m_game.eventKinds);
        const uint32_t lists = m_w.PointerList(kinds);
        for (uint32_t k = 0; k < kinds; ++k) {
            m_w.SetU32(lists + 4 * k, m_w.Pos());
            std::vector<const GameEventDesc*> events;
            // Events are gathered by kind in their given order. One whose kind lies outside 0 to
            // kinds - 1 matches no list and is not written.
            for (const GameEventDesc& e : o.events)
                if (e.kind == static_cast<int32_t>(k)) events.push_back(&e);
            const uint32_t records = m_w.PointerList(static_cast<uint32_t>(events.size()));
            for (size_t e = 0; e < events.size(); ++e) {
                m_w.SetU32(records + 4 * static_cast<uint32_t>(e), m_w.Pos());
                EventRecord(*events[e], i);
            }
        }
    }

    void EventRecord(const GameEventDesc& e, uint32_t i)
    {
        m_result->eventAt[i].push_back(m_w.Pos());
        uint32_t actionAt = 0;
        // Code index -1 stands for an event without code. The helper reports where it put the
        // action through actionAt.
        Objects_WriteEventRecord(&m_w.out, e.number, e.code.empty() ? -1 : m_index.at(e.code), e.noAction, &actionAt);
        // Events without an action add nothing here, so after one of them the positions in
        // actionAt no longer line up with those in eventAt.
        if (!e.noAction) m_result->actionAt[i].push_back(actionAt);
    }

    // --- PATH and TMLN ------------------------------------------------------------------------

    // Templates first: the system assets name them.
    void Particles()
    {
        // These writers return the position to record for their chunk, unlike the ones where it is
        // taken as Pos() + 8 beforehand.
        BuiltParticleEntries& built = m_result->particles;
        if (!m_game.particleTemplates.empty())
            m_result->chunks.emplace("PSEM", ParticleTemplates_WriteChunk(&m_w.out, m_game.particleTemplates, &built));
        if (!m_game.particleSystems.empty())
            m_result->chunks.emplace("PSYS", ParticleSystems_WriteChunk(&m_w.out, m_game.particleSystems, &built));
        if (!m_game.embeddedImages.empty())
            m_result->chunks.emplace(
                "EMBI", EmbeddedImages_WriteChunk(&m_w.out, m_game.embeddedImages, m_result->tpeAt, &built));
    }

    void Assets()
    {
        // Each chunk is left out when its list is empty, so the result then has no position for
        // its tag.
        if (!m_game.paths.empty()) {
            m_result->chunks.emplace("PATH", m_w.Pos() + 8);
            Paths_WriteChunk(&m_w.out, m_game.paths, &m_result->assets);
        }
        if (!m_game.timelines.empty()) {
            m_result->chunks.emplace("TMLN", m_w.Pos() + 8);
            // Without a capture the lambda can pass as a plain function pointer, so the Build
            // object travels beside it as an untyped pointer and is cast back here.
            auto index = [](const std::string& name, const void* self) {
                return static_cast<const Build*>(self)->m_index.at(name);
            };
            Timelines_WriteChunk(&m_w.out, m_game.timelines, index, this, &m_result->assets);
        }
        // Background images refer to page entries by file offset, so the texture chunks have to be
        // written before this point.
        if (!m_game.backgrounds.empty()) {
            m_result->chunks.emplace("BGND", m_w.Pos() + 8);
            Backgrounds_WriteChunk(&m_w.out, m_game.backgrounds, m_result->tpeAt, &m_result->assets);
        }
        Particles();
        if (!m_game.effects.empty())
            m_result->chunks.emplace("FEDS", Effects_WriteChunk(&m_w.out, m_game.effects, &m_result->effectAt));
        if (!m_game.curves.empty()) {
            m_result->chunks.emplace("ACRV", m_w.Pos() + 8);
            Curves_WriteChunk(&m_w.out, m_game.curves);
        }
        if (!m_game.sequences.empty()) Sequences();
        if (m_game.tags.write) {
            m_result->chunks.emplace("TAGS", m_w.Pos() + 8);
            Tags_WriteChunk(&m_w.out, m_game.tags, &m_result->assets);
        }
        Sounds();
    }

    void Sounds()
    {
        if (!m_game.sounds.empty()) {
            m_result->chunks.emplace("SOND", m_w.Pos() + 8);
            Sounds_WriteChunk(&m_w.out, m_game.sounds, &m_result->sounds);
        }
        // Sounds that carry file bytes go out beside the container under their file name rather
        // than inside it.
        for (const GameSoundDesc& s : m_game.sounds)
            if (!s.file.empty()) m_result->files[s.fileName] = s.file;
        // Runs after the sounds, so a bundle file of the same name replaces the sound's bytes.
        for (const auto& [name, bytes] : m_game.bundleFiles) m_result->files[name] = bytes;
        if (!m_game.audioGroups.empty()) {
            m_result->chunks.emplace("AGRP", m_w.Pos() + 8);
            AudioGroups_WriteChunk(&m_w.out, m_game.audioGroups, &m_result->sounds);
        }
        if (!m_game.audioData.empty()) {
            m_result->chunks.emplace("AUDO", m_w.Pos() + 8);
            AudioData_WriteChunk(&m_w.out, m_game.audioData, &m_result->sounds);
        }
    }

    // --- ROOM -------------------------------------------------------------------------------

    int32_t CodeIndex(const std::string& name) const { return name.empty() ? -1 : m_index.at(name); }

    void Rooms()
    {
        const uint32_t chunk = Begin("ROOM");
        const uint32_t count = static_cast<uint32_t>(m_game.rooms.size());
        const uint32_t list = m_w.PointerList(count);
        // As with objects, the position lists are sized for every room, and unused rooms keep 0
        // and empty lists.
        m_result->roomAt.assign(count, 0);
        m_result->roomInstanceAt.assign(count, {});
        m_result->roomLayerAt.assign(count, {});
        m_result->roomLayerDataAt.assign(count, {});
        for (uint32_t i = 0; i < count; ++i) {
            if (m_game.rooms[i].unused) continue;
            m_w.SetU32(list + 4 * i, m_w.Pos());
            m_result->roomAt[i] = m_w.Pos();
            RoomRecord(m_game.rooms[i], i);
        }
        m_w.EndChunk(chunk);
    }

    // An empty count-prefixed list; returns its offset.
    uint32_t EmptyList()
    {
        const uint32_t at = m_w.Pos();
        m_w.U32(0);
        return at;
    }

    // Writes the fixed fields with zeros where list offsets belong, then the lists, patching each
    // offset as its list starts. The record thus stays at a fixed layout while the lists vary in
    // length.
    void RoomRecord(const GameRoomDesc& r, uint32_t index)
    {
        m_w.Text(r.name, true);
        m_w.Text(r.caption, true);
        for (int32_t v : {r.width, r.height, r.speed}) m_w.I32(v);
        m_w.U32(r.persistent ? 1 : 0);
        m_w.Zeros(8);
        m_w.I32(CodeIndex(r.code));
        // Level in the upper half, flags in the lowest two bits: level 4 with both flags set gives
        // 0x00040003.
        m_w.U32(static_cast<uint32_t>(r.level) << 16 | (r.clearViews ? 2u : 0u) | (r.viewsEnabled ? 1u : 0u));
        const uint32_t lists = m_w.Pos();
        m_w.Zeros(20);  // backgrounds, views, instances, tiles, creation order
        m_w.U32(r.physicsWorld ? 1 : 0);
        m_w.Zeros(16);
        m_w.F32(r.gravityX);
        m_w.F32(r.gravityY);
        m_w.F32(r.pixelsToMetres);
        // Two more offsets, for the layers and the room's sequences, are kept apart from the five
        // above because the physics fields lie between.
        const uint32_t layerFields = m_w.Pos();
        m_w.Zeros(8);
        // An empty list is still a real count of 0 with an offset of its own, so the field never
        // stays 0.
        m_w.SetU32(lists, EmptyList());
        m_w.SetU32(lists + 4, ViewList(r));
        m_w.SetU32(lists + 8, InstanceList(r, index));
        m_w.SetU32(lists + 12, EmptyList());
        // Unlike the lists before it, this one holds the ids themselves after the count, not
        // offsets of records.
        m_w.SetU32(lists + 16, m_w.Pos());
        m_w.U32(static_cast<uint32_t>(r.creationOrder.size()));
        for (int32_t id : r.creationOrder) m_w.I32(id);
        m_w.SetU32(layerFields, LayerList(r, index));
        m_w.SetU32(layerFields + 4, m_w.Pos());
        m_w.U32(static_cast<uint32_t>(r.sequences.size()));
        for (int32_t sequence : r.sequences) m_w.I32(sequence);
    }

    // A count, then the offset of each item's record, written by `write`.
    template <typename Item, typename Write>
    uint32_t RecordList(const std::vector<Item>& items, Write write)
    {
        // The returned offset is that of the count, not of the first slot.
        const uint32_t list = m_w.Pos();
        const uint32_t slots = m_w.PointerList(static_cast<uint32_t>(items.size()));
        for (size_t k = 0; k < items.size(); ++k) {
            // The slot is set before the record is written, because the current end of the file is
            // where the record will start.
            m_w.SetU32(slots + 4 * static_cast<uint32_t>(k), m_w.Pos());
            write(items[k]);
        }
        return list;
    }

    uint32_t ViewList(const GameRoomDesc& r)
    {
        // The visible flag comes first, then thirteen signed words whose order in the braces is
        // their order in the file.
        return RecordList(r.views, [this](const GameViewDesc& v) {
            m_w.U32(v.visible ? 1 : 0);
            for (int32_t f : {v.x, v.y, v.width, v.height, v.portX, v.portY, v.portWidth, v.portHeight, v.hborder,
                              v.vborder, v.hspeed, v.vspeed, v.object})
                m_w.I32(f);
        });
    }

    uint32_t InstanceList(const GameRoomDesc& r, uint32_t index)
    {
        return RecordList(r.instances, [this, index](const GameRoomInstanceDesc& i) {
            // Noted before the first field, so tests can find an instance by room and place in the
            // list.
            m_result->roomInstanceAt[index].push_back(m_w.Pos());
            for (int32_t v : {i.x, i.y, i.object, i.id, CodeIndex(i.code)}) m_w.I32(v);
            m_w.F32(i.xScale);
            m_w.F32(i.yScale);
            m_w.F32(1.0f);
            m_w.I32(0);
            m_w.U32(i.colour);
            m_w.F32(0);
            // The second code index comes last in the record, apart from the first one; both are
            // -1 when the name is empty.
            m_w.I32(CodeIndex(i.preCreateCode));
        });
    }

    // --- ROOM layers --------------------------------------------------------------------

    uint32_t LayerList(const GameRoomDesc& r, uint32_t index)
    {
        return RecordList(r.layers, [this, index](const GameLayerDesc& l) { LayerRecord(l, index); });
    }

    // The common part is the same for every layer type. What follows it depends on the type alone,
    // so the type word must agree with the data LayerTypeData writes.
    void LayerRecord(const GameLayerDesc& l, uint32_t index)
    {
        m_result->roomLayerAt[index].push_back(m_w.Pos());
        m_w.Text(l.name, true);
        for (int32_t v : {l.id, l.type, l.depth}) m_w.I32(v);
        for (float f : {l.x, l.y, l.hspeed, l.vspeed}) m_w.F32(f);
        m_w.U32(l.visible ? 1 : 0);
        m_w.U32(l.effectEnabled ? 1 : 0);
        m_w.Text(l.effectType, true);
        m_w.U32(static_cast<uint32_t>(l.properties.size()));
        for (const GameLayerPropertyDesc& p : l.properties) {
            m_w.I32(p.kind);
            m_w.Text(p.name);
            m_w.Text(p.value);
        }
        // Recorded even for a type that writes no data; the position is then simply the end of the
        // record.
        m_result->roomLayerDataAt[index].push_back(m_w.Pos());
        LayerTypeData(l);
    }

    void LayerTypeData(const GameLayerDesc& l)
    {
        // Types other than 1 to 4 add nothing after the common fields.
        switch (l.type) {
        case 1:
            for (uint32_t v : l.background) m_w.U32(v);
            return;
        case 2:
            m_w.U32(static_cast<uint32_t>(l.instances.size()));
            for (int32_t id : l.instances) m_w.I32(id);
            return;
        case 3: return LayerAssets(l);
        case 4: return LayerTiles(l);
        default: return;
        }
    }

    // Five offsets come first, one for each kind of asset, and the lists follow in the same order.
    void LayerAssets(const GameLayerDesc& l)
    {
        const uint32_t lists = m_w.Pos();
        m_w.Zeros(20);
        for (uint32_t k = 0; k < 5; ++k) {
            // An empty kind keeps offset 0 here, unlike a room's own lists, which are written even
            // when empty.
            if (l.assets[k].empty()) continue;
            m_w.SetU32(lists + 4 * k, RecordList(l.assets[k], [this, k](const GameLayerAssetDesc& a) {
                // Kind 0 records have no name field, so they start straight with their words.
                if (k != 0) m_w.Text(a.name, true);
                for (size_t w = 0; w < a.words.size(); ++w) {
                    // For kind 4 a text goes in between the ninth and the tenth word. With fewer
                    // than ten words the loop never gets there and no text is written.
                    if (k == 4 && w == 9) m_w.Text(a.text, true);
                    m_w.U32(a.words[w]);
                }
            }));
        }
    }

    void LayerTiles(const GameLayerDesc& l)
    {
        for (int32_t v : {l.tileSet, l.tileWidth, l.tileHeight}) m_w.I32(v);
        // Bytes given as already packed win over the cells, which lets a description supply its
        // own packed data.
        const std::vector<uint8_t> packed = l.packed.empty() ? Game_PackTileCells(l.cells) : l.packed;
        m_w.out.insert(m_w.out.end(), packed.begin(), packed.end());
        // Packed runs have odd lengths, so the padding brings the next record back to a word
        // boundary.
        m_w.Pad4();
    }

    // --- CODE, VARI, FUNC ---------------------------------------------------------------

    // The locals the code may name; variables of other scopes are none of them
    // (a count above 0 makes every run of the code set up locals).
    static uint16_t LocalCount(const AsmOutput& out)
    {
        // Declare drops repeats, so a local used three times counts once: two uses of a and one of
        // b give 2.
        References r;
        for (const AsmReference& ref : out.variables)
            if (ref.local) r.Declare(ref.name);
        return static_cast<uint16_t>(r.names.size());
    }

    void Sprites()
    {
        std::vector<std::vector<uint32_t>> tpeAt;
        // Turns each frame's entry index into the file offset of that entry; at() throws if an
        // index does not belong to the game.
        for (const std::vector<int32_t>& frames : m_frameEntries) {
            tpeAt.emplace_back();
            for (int32_t e : frames) tpeAt.back().push_back(m_result->tpeAt.at(static_cast<size_t>(e)));
        }
        // Vector sprites list the entries they name themselves.
        tpeAt.resize(std::max(tpeAt.size(), m_game.sprites.size()));
        // Appended after any packed frames, so for a sprite with both the frames come first.
        for (size_t i = 0; i < m_game.sprites.size(); ++i)
            for (int32_t e : m_game.sprites[i].vectorEntries)
                tpeAt[i].push_back(m_result->tpeAt.at(static_cast<size_t>(e)));
        m_result->chunks.emplace("SPRT", m_w.Pos() + 8);
        Sprites_WriteChunk(&m_w.out, m_game.sprites, tpeAt, &m_result->spriteAt, Texts());
    }

    // Texts written by the record writers: words patched once the strings
    // are laid out.
    SequenceTextWriter Texts()
    {
        // Text() notes the current end of the file, which is right only because the record writers
        // append to the same vector. The function holds this object's pointer and must not outlive
        // it.
        return [this](const std::string& t, bool optional) { m_w.Text(t, optional); };
    }

    void Sequences()
    {
        const uint32_t chunk = Begin("SEQN");
        // The word 1 comes before the count, so the list starts one word later than in chunks that
        // open with their count.
        m_w.U32(1);
        const uint32_t list = m_w.PointerList(static_cast<uint32_t>(m_game.sequences.size()));
        for (size_t i = 0; i < m_game.sequences.size(); ++i) {
            m_w.SetU32(list + 4 * static_cast<uint32_t>(i), m_w.Pos());
            Sequences_WriteRecord(&m_w.out, m_game.sequences[i], Texts());
        }
        m_w.EndChunk(chunk);
    }

    void Fonts()
    {
        std::vector<uint32_t> tpeAt;
        // Index -1 becomes offset 0, which the FONT writer puts in the entry of a font without an
        // image.
        for (int32_t e : m_fontEntries) tpeAt.push_back(e >= 0 ? m_result->tpeAt.at(static_cast<size_t>(e)) : 0);
        m_result->chunks.emplace("FONT", m_w.Pos() + 8);
        Fonts_WriteChunk(&m_w.out, m_game.fonts, m_game.version, tpeAt, &m_result->fontAt);
    }

    void Code()
    {
        const uint32_t chunk = Begin("CODE");
        const uint32_t count = static_cast<uint32_t>(m_code.size());
        const uint32_t list = m_w.PointerList(count);
        for (uint32_t i = 0; i < count; ++i) {
            AssembledCode& c = m_code[i];
            m_w.SetU32(list + 4 * i, m_w.Pos());
            m_w.Text(c.source->name);
            m_w.I32(static_cast<int32_t>(c.output.code.size()));
            if (NewerLayout()) {
                // From version 15 a 16-byte tail is placed between the name and the bytecode;
                // these are its fields after the code length.
                m_w.U16(LocalCount(c.output));
                // Only 13 bits are kept, so the argument count can reach 8191.
                m_w.U16(static_cast<uint16_t>(c.source->arguments & 0x1FFF));
                // The 8 counts from this word itself, over it and the zero word behind it.
                m_w.I32(8);  // the bytecode follows the entry
                m_w.U32(0);
            }
            // From here on the bytecode has its final place, so an operand's file offset is this
            // plus its offset in the entry.
            c.at = m_w.Pos();
            m_result->codeAt.emplace(c.source->name, c.at);
            m_w.out.insert(m_w.out.end(), c.output.code.begin(), c.output.code.end());
        }
        m_w.EndChunk(chunk);
        // Entries are walked in file order, so each name's uses are collected entry by entry, the
        // order in which Chain links them.
        for (const AssembledCode& c : m_code) {
            for (const AsmReference& ref : c.output.variables) m_variables.Use(ref.name, c.at + static_cast<uint32_t>(ref.offset));
            for (const AsmReference& ref : c.output.functions) m_functions.Use(ref.name, c.at + static_cast<uint32_t>(ref.offset));
        }
    }

    // Writes each use's distance to the next into its operand, keeping the
    // operand's top bits (`keep`); returns the first position.
    uint32_t Chain(const std::vector<uint32_t>& uses, uint32_t keep, uint32_t delta)
    {
        // For uses at 100, 140 and 200 the operands at 104, 144 and 204 get 40, 60 and 0. The last
        // use always gets 0, and the count stored with the name tells how many there are.
        for (size_t i = 0; i < uses.size(); ++i) {
            const uint32_t operand = uses[i] + 4;
            const uint32_t distance = i + 1 < uses.size() ? uses[i + 1] - uses[i] : 0;
            m_w.SetU32(operand, (m_w.GetU32(operand) & keep) | (distance & ~keep));
        }
        // An unused name has no first position and gets 0. Otherwise delta chooses whether the
        // result points at the instruction or, with 4, at its operand.
        return uses.empty() ? 0 : uses[0] + delta;
    }

    void Variables()
    {
        // Globals come first, then the listed variables, then names found only in code. A name in
        // several of these keeps its first place.
        References declared;
        for (const auto* list : {&m_game.globals, &m_game.variables})
            for (const std::string& name : *list) declared.Declare(name);
        for (const std::string& name : m_variables.names) declared.Declare(name);
        const uint32_t chunk = Begin("VARI");
        const bool newer = NewerLayout();
        if (newer) {
            m_w.U32(static_cast<uint32_t>(m_game.globals.size()));
            m_w.U32(m_game.instanceCount);
            m_w.U32(m_game.localLimit);
        }
        for (const std::string& name : declared.names) {
            // A variable that is declared but never used gets an empty list here and is written
            // with count 0 and position 0.
            const std::vector<uint32_t>& uses = m_variables.uses[name];
            m_w.Text(name);
            if (newer) m_w.Zeros(8);
            m_w.I32(static_cast<int32_t>(uses.size()));
            // The newer layout keeps the operand's top four bits, the older one the top three, and
            // the distance fills the rest.
            m_w.U32(Chain(uses, newer ? 0xF0000000u : 0xE0000000u, 0));
        }
        m_w.EndChunk(chunk);
    }

    void Functions()
    {
        // Runs after Code() has added its uses, so functions found in code come first and listed
        // ones that no code calls go to the end, the reverse of Variables().
        for (const std::string& name : m_game.functions) m_functions.Declare(name);
        const uint32_t chunk = Begin("FUNC");
        const bool newer = NewerLayout();
        if (newer) m_w.U32(static_cast<uint32_t>(m_functions.names.size()));
        for (const std::string& name : m_functions.names) {
            const std::vector<uint32_t>& uses = m_functions.uses[name];
            m_w.Text(name);
            m_w.I32(static_cast<int32_t>(uses.size()));
            // Nothing of the operand is kept, so the distance takes all 32 bits. In the newer
            // layout the first position is that of the operand, not the instruction.
            m_w.U32(Chain(uses, 0, newer ? 4 : 0));
        }
        m_w.EndChunk(chunk);
    }

    // --- EXTN -------------------------------------------------------------------------------

    void Extensions()
    {
        const uint32_t chunk = Begin("EXTN");
        const uint32_t list = m_w.PointerList(static_cast<uint32_t>(m_game.extensions.size()));
        for (size_t i = 0; i < m_game.extensions.size(); ++i) {
            m_w.SetU32(list + 4 * static_cast<uint32_t>(i), m_w.Pos());
            Extension(m_game.extensions[i]);
        }
        m_w.EndChunk(chunk);
    }

    void Extension(const GameExtensionDesc& e)
    {
        // Positions of extensions, files and functions go into three flat lists, in writing order
        // across all extensions.
        m_result->extensionAt.push_back(m_w.Pos());
        m_w.Text(e.folder);
        m_w.Text(e.name);
        m_w.Text(e.version);
        // An empty optional text writes a zero word and no reference.
        m_w.Text("", true);
        // Two offsets, first for the files and then for the options, each patched as its list
        // begins.
        const uint32_t lists = m_w.Pos();
        m_w.Zeros(8);
        m_w.SetU32(lists, m_w.Pos());
        const uint32_t files = m_w.PointerList(static_cast<uint32_t>(e.files.size()));
        for (size_t k = 0; k < e.files.size(); ++k) {
            m_w.SetU32(files + 4 * static_cast<uint32_t>(k), m_w.Pos());
            ExtensionFile(e.files[k]);
        }
        m_w.SetU32(lists + 4, m_w.Pos());
        const uint32_t options = m_w.PointerList(static_cast<uint32_t>(e.options.size()));
        for (size_t k = 0; k < e.options.size(); ++k) {
            m_w.SetU32(options + 4 * static_cast<uint32_t>(k), m_w.Pos());
            m_w.Text(e.options[k].name);
            // Option values are stored encoded while their names are plain text.
            m_w.Text(Base64(e.options[k].value));
            m_w.U32(static_cast<uint32_t>(e.options[k].kind));
        }
    }

    void ExtensionFile(const GameExtensionFileDesc& f)
    {
        m_result->extensionFileAt.push_back(m_w.Pos());
        m_w.Text(f.name);
        m_w.Text(f.final);
        m_w.Text(f.init);
        m_w.U32(1);
        // Functions are nested in the file's record: their records follow the slots directly, and
        // the next file starts after the last of them.
        const uint32_t functions = m_w.PointerList(static_cast<uint32_t>(f.functions.size()));
        for (size_t k = 0; k < f.functions.size(); ++k) {
            m_w.SetU32(functions + 4 * static_cast<uint32_t>(k), m_w.Pos());
            const GameExtensionFunctionDesc& fn = f.functions[k];
            m_result->extensionFunctionAt.push_back(m_w.Pos());
            m_w.Text(fn.name);
            m_w.U32(static_cast<uint32_t>(fn.id));
            m_w.U32(static_cast<uint32_t>(fn.kind));
            m_w.U32(static_cast<uint32_t>(fn.returnType));
            m_w.Text(fn.externalName);
            // The argument count goes before the types, so function records differ in length and
            // are found only through their slots.
            m_w.U32(static_cast<uint32_t>(fn.argTypes.size()));
            for (int32_t type : fn.argTypes) m_w.U32(static_cast<uint32_t>(type));
        }
    }

    static std::string Base64(const std::string& text)
    {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < text.size(); i += 3) {
            uint32_t group = 0;
            const size_t n = std::min<size_t>(3, text.size() - i);
            // Gathers three bytes into 24 bits, with zeros in place of missing ones. The cast
            // keeps characters above 127 from spreading their sign over the group.
            for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<uint8_t>(text[i + k]) : 0);
            // n input bytes give n + 1 characters and the rest is padding: the single byte of "A"
            // makes the group 0x410000 and comes out as "QQ==".
            for (size_t k = 0; k < 4; ++k) out += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
        }
        return out;
    }

    // --- STRG -----------------------------------------------------------------------------

    void Strings()
    {
        // push.s operands are assembler indices: those strings come first, in order.
        std::vector<std::string> texts = m_asm.Strings();
        // Maps each text to its place in the table. If the assembler's list held a text twice,
        // both copies would be written and references would use the first.
        std::map<std::string, uint32_t> index;
        for (uint32_t i = 0; i < texts.size(); ++i) index.emplace(texts[i], i);
        auto intern = [&](const std::string& text) {
            // Only new texts are added, so references to equal texts share one table entry.
            if (index.emplace(text, static_cast<uint32_t>(texts.size())).second) texts.push_back(text);
        };
        for (const std::string& s : m_game.strings) intern(s);
        // Interning ends before the chunk begins, since the list needs the final count. A
        // reference made after this point would never be patched.
        for (const auto& ref : m_w.Refs()) intern(ref.second);
        for (const auto& ref : m_lateRefs) intern(ref.second);

        const uint32_t chunk = Begin("STRG");
        const uint32_t list = m_w.PointerList(static_cast<uint32_t>(texts.size()));
        std::vector<uint32_t> textAt(texts.size());
        for (size_t i = 0; i < texts.size(); ++i) {
            // The list points at the length word, while textAt below holds the first character.
            // References use the latter, so a reader finds the length four bytes before it.
            m_w.SetU32(list + 4 * static_cast<uint32_t>(i), m_w.Pos());
            // The length leaves out the terminating zero.
            m_w.U32(static_cast<uint32_t>(texts[i].size()));
            textAt[i] = m_w.Pos();
            m_w.out.insert(m_w.out.end(), texts[i].begin(), texts[i].end());
            m_w.U8(0);
            m_w.Pad4();
        }
        m_w.EndChunk(chunk);
        using Refs = std::vector<std::pair<uint32_t, std::string>>;
        // The cast gives both pointers the same type, which the braced list needs: Refs() is const
        // and m_lateRefs is not.
        for (const Refs* refs : {&m_w.Refs(), static_cast<const Refs*>(&m_lateRefs)})
            for (const auto& [at, text] : *refs) m_w.SetU32(at, textAt[index.at(text)]);
    }

    // A reference, not a copy; Game_Build keeps whichever description it passes alive until Run()
    // returns.
    const GameDescription& m_game;
    BuiltGame* m_result;
    std::string* m_error;
    // Each sprite frame's page entry (an index into the game's entries).
    std::vector<std::vector<int32_t>> m_frameEntries;
    std::vector<int32_t> m_fontEntries;  // page entry of each font's image (-1: none)
    Assembler m_asm;
    Writer m_w;
    // In the order of the description, which is also the order of code indexes in the file.
    std::vector<AssembledCode> m_code;
    // Code entry name to its index in m_code, complete once AssembleAll has succeeded.
    std::map<std::string, int32_t> m_index;
    References m_variables;
    References m_functions;
    // References at positions chosen by TextAt rather than at the end of the file; Strings()
    // patches them together with the writer's own.
    std::vector<std::pair<uint32_t, std::string>> m_lateRefs;
};

}  // namespace

// Packs equal cells as runs and the rest as literal stretches, each led by one byte whose top bit
// tells them apart. Cells 7 7 7 5 6 become 0x82 and one 7, then 0x02 followed by 5 and 6. No cells
// give no bytes.
std::vector<uint8_t> Game_PackTileCells(const std::vector<uint32_t>& cells)
{
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    size_t i = 0;
    while (i < cells.size()) {
        size_t same = 1;
        while (i + same < cells.size() && same < 128 && cells[i + same] == cells[i]) ++same;
        if (same >= 2) {
            // The low seven bits hold the length minus one, so runs of 2 to 128 map to 0x81 to
            // 0xFF.
            out.push_back(static_cast<uint8_t>(0x80 | (same - 1)));
            word(cells[i]);
            i += same;
            continue;
        }
        // Literal cells up to the next pair of equal ones.
        size_t n = 1;
        while (i + n < cells.size() && n < 127 && !(i + n + 1 < cells.size() && cells[i + n] == cells[i + n + 1])) ++n;
        // The count itself, from 1 to 127, so the top bit stays clear and cannot be taken for a
        // run.
        out.push_back(static_cast<uint8_t>(n));
        for (size_t k = 0; k < n; ++k) word(cells[i + k]);
        i += n;
    }
    return out;
}

// Start and end of the chunk's content as file offsets. A tag that was not recorded gives {0, 0}.
std::pair<uint32_t, uint32_t> Game_ChunkRange(const BuiltGame& game, const char* tag)
{
    const auto found = game.chunks.find(tag);
    if (found == game.chunks.end()) return {0, 0};
    uint32_t size = 0;
    // The recorded position is that of the content, so the size word lies in the four bytes before
    // it.
    memcpy(&size, game.bytes.data() + found->second - 4, 4);
    return {found->second, found->second + size};
}

void Backgrounds_TakeSpriteImages(std::vector<GameBackgroundDesc>* backgrounds,
                                  const std::vector<std::vector<int32_t>>& frameEntries)
{
    for (GameBackgroundDesc& b : *backgrounds) {
        // A negative sprite index turns into a huge number here and fails the size test below, so
        // it needs no check of its own.
        const auto sprite = static_cast<size_t>(b.sprite);
        // Only backgrounds that ask for the sprite's image and have no page entry yet are changed,
        // and they take the sprite's first frame.
        if (b.spriteImage && b.pageEntry < 0 && sprite < frameEntries.size() && !frameEntries[sprite].empty())
            b.pageEntry = frameEntries[sprite][0];
    }
}

// Returns false with the reason in error, and out is then left as an empty game, because every
// check that can fail this way comes before the first chunk is written.
bool Game_Build(const GameDescription& game, BuiltGame* out, std::string* error)
{
    *out = BuiltGame();
    // Sprite frames go onto pages of their own and view angles into room
    // creation code, in a copy of the description.
    GameDescription packed;
    std::vector<std::vector<int32_t>> frameEntries;
    std::vector<int32_t> fontEntries;
    const bool frames = Sprites_HaveFrames(game.sprites), angles = Rooms_HaveViewAngles(game.rooms);
    const bool fonts = !game.fonts.empty(), groups = !game.textureGroups.empty();
    const bool skeletons = Skeletons_Present(game);
    // The copy is made only when some step will change it; otherwise the caller's description is
    // built directly.
    if (frames || angles || fonts || groups || skeletons) packed = game;
    if (skeletons && !Skeletons_AddPages(&packed, error)) return false;
    // Has to run before the background and texture group steps, as both read the frame entries it
    // fills.
    if (frames && !Sprites_PackFrames(&packed, &frameEntries, error)) return false;
    if (fonts && !Fonts_PackImages(&packed, &fontEntries, error)) return false;
    if (frames) Backgrounds_TakeSpriteImages(&packed.backgrounds, frameEntries);
    if (angles && !Rooms_WriteViewAngles(&packed, error)) return false;
    if (groups && !TextureGroups_Resolve(&packed, frameEntries, error)) return false;
    // Both candidates outlive the Build object, which keeps only a reference to the one chosen.
    const GameDescription& source = frames || angles || fonts || groups || skeletons ? packed : game;
    Build build(source, out, error, std::move(frameEntries), std::move(fontEntries));
    return build.Run();
}
