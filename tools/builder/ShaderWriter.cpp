/*
 * Turns shader descriptions into a SHDR chunk at the end of an output buffer.
 * Shaders_ParseDirective fills the descriptions; Shaders_WriteChunk reserves a list of entry
 * positions, and Entry then writes each used shader's programs, names and entry. When both
 * programs exist, Reflect scans the GLSL text for uniforms, samplers and inputs, and Tables lays
 * them out as a binary record that ends in the program text. Offsets inside a record count from
 * its own start, while those in the list and the entries are positions in the whole output.
 */
#include "builder/ShaderWriter.h"

#include "builder/ByteWriter.h"
#include "builder/DescriptionDirectives.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

// In bytes: four components of 4 bytes, so a vec4 fills a register exactly.
constexpr uint32_t kRegister = 16;
constexpr uint32_t kFloat = 5, kInt = 2;

// For a matrix, columns is the number of registers it takes and rows the components used in each;
// a scalar or vector has one row and its component count in columns.
struct Shape {
    uint32_t type = kFloat;
    uint32_t columns = 1, rows = 1;
    bool sampler = false;
};

// Samplers are matched by prefix, so sampler2D and samplerCube both count. False means a type
// outside the table, such as a struct name, and Reflect then leaves that uniform out.
bool TypeShape(const std::string& type, Shape* s)
{
    static const struct {
        const char* name;
        Shape shape;
    } kTypes[] = {
        {"float", {kFloat, 1, 1, false}}, {"vec2", {kFloat, 2, 1, false}}, {"vec3", {kFloat, 3, 1, false}},
        {"vec4", {kFloat, 4, 1, false}},  {"int", {kInt, 1, 1, false}},    {"ivec2", {kInt, 2, 1, false}},
        {"ivec3", {kInt, 3, 1, false}},   {"ivec4", {kInt, 4, 1, false}},  {"bool", {kInt, 1, 1, false}},
        {"mat2", {kFloat, 2, 2, false}},  {"mat3", {kFloat, 3, 3, false}}, {"mat4", {kFloat, 4, 4, false}},
    };
    for (const auto& t : kTypes) {
        if (type == t.name) {
            *s = t.shape;
            return true;
        }
    }
    s->sampler = type.rfind("sampler", 0) == 0;
    return s->sampler;
}

// Runs before any splitting, so a semicolon or brace inside a comment cannot end a statement or
// shift the depth count. An unterminated comment drops the rest of the text.
std::string StripComments(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            // Stops on the newline, which is then copied: TopStatements needs the line ends to
            // recognise preprocessor lines.
            i = text.find('\n', i);
            if (i == std::string::npos) break;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i);
            if (i == std::string::npos) break;
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// The statements outside every function and block, split into words
// (layout qualifiers and preprocessor lines dropped).
std::vector<std::vector<std::string>> TopStatements(const std::string& glsl)
{
    std::vector<std::vector<std::string>> statements;
    std::string current;
    int depth = 0, parens = 0;
    std::istringstream lines(StripComments(glsl));
    std::string code;
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] != '#')
            code += line + "\n";
    for (char c : code) {
        if (c == '{') ++depth;
        // Leaving a block also discards the header collected before it, so "void main()" never
        // joins the next statement. Of an interface block only the instance name remains, too few
        // words for Reflect to accept.
        if (c == '}') --depth, current.clear();
        if (c == '(') ++parens;
        if (c == ')') --parens;
        if (depth > 0 || c == '{' || c == '}') continue;
        if (c == ';') {
            std::istringstream in(current);
            std::vector<std::string> words;
            for (std::string w; in >> w;) words.push_back(w);
            if (!words.empty() && words[0].rfind("layout", 0) == 0) words.erase(words.begin());
            statements.push_back(words);
            current.clear();
            continue;
        }
        // Layout qualifiers are one word: their inner spaces and commas go.
        if (parens > 0 && (c == ' ' || c == ',')) continue;
        // Brackets become spaces so that an array size is a word of its own: "uniform vec4 u[8];"
        // gives uniform, vec4, u, 8.
        current += c == '[' || c == ']' ? ' ' : c;
    }
    return statements;
}

// Offset and size are bytes within the constant block; elements is 0 for a value that is not an
// array.
struct Variable {
    std::string name;
    Shape shape;
    uint32_t elements = 0;
    uint32_t offset = 0, size = 0;
};

struct Program {
    std::vector<Variable> variables;
    std::vector<std::string> samplers;
    std::vector<std::string> inputs;
    uint32_t blockSize = 0;
};

// Register packing: arrays and matrices start a register, other values
// never straddle one.
void Place(Variable* v, uint32_t* offset)
{
    const uint32_t registers = v->shape.rows > 1 ? v->shape.columns : 1;
    const uint32_t width = v->shape.rows > 1 ? v->shape.rows : v->shape.columns;
    const uint32_t last = (registers - 1) * kRegister + width * 4;
    const bool aligned = v->elements > 0 || v->shape.rows > 1;
    // A vec3 at 0 ends at 12. A float after it fits there, since 12 + 4 = 16, but a vec2 would
    // reach 20 and moves to 16.
    if (aligned || *offset % kRegister + last > kRegister) *offset = (*offset + kRegister - 1) / kRegister * kRegister;
    v->offset = *offset;
    // The last element is not padded to a full register: float[3] takes 2 * 16 + 4 = 36 bytes, so
    // a float after it lands at 36, inside the array's last register.
    v->size = v->elements > 0 ? (v->elements - 1) * registers * kRegister + last : last;
    *offset += v->size;
}

// Declaration order decides both the packing offsets and the sampler indices. Samplers take no
// room in the constant block.
Program Reflect(const std::string& glsl, bool vertex)
{
    Program p;
    uint32_t offset = 0;
    for (const std::vector<std::string>& w : TopStatements(glsl)) {
        if (w.size() >= 3 && w[0] == "uniform") {
            Variable v;
            if (!TypeShape(w[1], &v.shape)) continue;
            v.name = w[2];
            if (v.shape.sampler) {
                p.samplers.push_back(v.name);
                continue;
            }
            // The fourth word is an array size, or "=" when the uniform has an initialiser; that
            // parses as 0 and leaves a plain value.
            v.elements = w.size() > 3 ? static_cast<uint32_t>(strtoul(w[3].c_str(), nullptr, 0)) : 0;
            Place(&v, &offset);
            p.variables.push_back(v);
        } else if (vertex && w.size() >= 3 && w[0] == "in") {
            p.inputs.push_back(w[2]);
        }
    }
    // Rounds up to whole registers: 28 bytes in use give a block of 32.
    p.blockSize = (offset + kRegister - 1) / kRegister * kRegister;
    return p;
}

std::string Lower(std::string s)
{
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The semantic of an input name; the index is its trailing digits.
std::string Semantic(const std::string& name, uint32_t* index)
{
    size_t digits = name.size();
    while (digits > 0 && isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    *index = digits < name.size() ? static_cast<uint32_t>(strtoul(name.c_str() + digits, nullptr, 10)) : 0;
    const std::string n = Lower(name);
    // The first match wins. "colo" catches both spellings, so in_Colour1 gives COLOR with index 1.
    if (n.find("position") != std::string::npos) return "POSITION";
    if (n.find("colo") != std::string::npos) return "COLOR";
    if (n.find("normal") != std::string::npos) return "NORMAL";
    return "TEXCOORD";
}

// Builds one record front to back: reserve the header, write the tables, then call Finish once,
// which moves the buffer out. Names wait in m_names until then, because a string written at once
// would land between the entries of a table.
class ShaderRecordWriter {
public:
    uint32_t Pos() const { return Bytes_Pos(&m_out); }
    void U32(uint32_t v) { Bytes_Put(&m_out, v); }
    void Set(uint32_t at, uint32_t v) { Bytes_Set(&m_out, at, v); }
    uint32_t Reserve(uint32_t words)
    {
        const uint32_t at = Pos();
        for (uint32_t i = 0; i < words; ++i) U32(0);
        return at;
    }
    // A string placed later, its offset patched in at `at`.
    void Name(uint32_t at, const std::string& text) { m_names.emplace_back(at, text); }
    std::vector<uint8_t> Finish(const std::string& program)
    {
        for (const auto& [at, text] : m_names) {
            Set(at, Pos());
            m_out.insert(m_out.end(), text.begin(), text.end());
            m_out.push_back(0);
        }
        // The length at 24 counts the closing zero byte; the word at 48 is the position of the
        // program text.
        Set(24, static_cast<uint32_t>(program.size() + 1));
        Set(48, Pos());
        m_out.insert(m_out.end(), program.begin(), program.end());
        m_out.push_back(0);
        return std::move(m_out);
    }

private:
    std::vector<uint8_t> m_out;
    std::vector<std::pair<uint32_t, std::string>> m_names;
};

// Call it right before writing the entries, since it takes the current end as the table's start.
// An empty table gets offset 0.
void Table(ShaderRecordWriter* w, uint32_t countAt, uint32_t offsetAt, uint32_t count)
{
    w->Set(countAt, count);
    w->Set(offsetAt, count ? w->Pos() : 0);
}

void Variables(ShaderRecordWriter* w, const Program& p)
{
    Table(w, 8, 32, static_cast<uint32_t>(p.variables.size()));
    for (const Variable& v : p.variables) {
        w->Name(w->Reserve(1), v.name);
        for (uint32_t word : {0u, v.offset, v.size, v.shape.type, v.shape.columns, v.shape.rows, v.elements}) w->U32(word);
    }
}

// Counts sit at bytes 4, 8, 12 and 20 of the header and their offsets 24 bytes further on, at 28,
// 32, 36 and 44. The words at 0, 16 and 40 are not set and stay zero.
void Tables(ShaderRecordWriter* w, const Program& p)
{
    const bool block = !p.variables.empty();
    Table(w, 4, 28, block ? 1 : 0);
    if (block) {
        w->Name(w->Reserve(1), "$Globals");
        for (uint32_t word : {0u, 0u, 0u, p.blockSize}) w->U32(word);
    }
    Variables(w, p);
    Table(w, 12, 36, static_cast<uint32_t>(p.samplers.size()));
    for (size_t i = 0; i < p.samplers.size(); ++i) {
        w->Name(w->Reserve(1), p.samplers[i]);
        w->U32(static_cast<uint32_t>(i));
        w->U32(0);
    }
    Table(w, 20, 44, static_cast<uint32_t>(p.inputs.size()));
    for (const std::string& input : p.inputs) {
        uint32_t index;
        // The arguments may be evaluated in either order; that does no harm, because Semantic does
        // not touch the writer.
        w->Name(w->Reserve(1), Semantic(input, &index));
        for (uint32_t word : {index, 0u, 0u, 0u}) w->U32(word);
    }
}

void PutText(std::vector<uint8_t>* out, const std::string& text)
{
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
}

// A program: its record with both programs present, else its bare text.
uint32_t PutProgram(std::vector<uint8_t>* out, const std::string& text, bool vertex, bool pair)
{
    // 0 stands for no program. The chunk header is already in out, so a real program cannot start
    // there.
    if (text.empty()) return 0;
    const uint32_t at = Bytes_Pos(out);
    if (!pair) {
        PutText(out, text);
        return at;
    }
    const std::vector<uint8_t> record = Shader_ProgramRecord(text, vertex);
    out->insert(out->end(), record.begin(), record.end());
    return at;
}

// Writes the data first and the entry that points at it last, so the entry's fields are known and
// need no patching.
void Entry(std::vector<uint8_t>* out, const GameShaderDesc& s, ShaderWritten* written)
{
    const bool pair = !s.vertex.empty() && !s.pixel.empty();
    written->vertexRecord = PutProgram(out, s.vertex, true, pair);
    written->pixelRecord = PutProgram(out, s.pixel, false, pair);
    const std::vector<std::string> attributes = s.defaultAttributes ? Shader_InputNames(s.vertex) : s.attributes;
    std::vector<uint32_t> names;
    const uint32_t nameAt = Bytes_Pos(out);
    PutText(out, s.name);
    for (const std::string& a : attributes) {
        names.push_back(Bytes_Pos(out));
        PutText(out, a);
    }
    while (out->size() % 4) out->push_back(0);
    written->entry = Bytes_Pos(out);
    const bool extension = s.extensionVersion >= 0;
    Bytes_Put(out, nameAt);
    // The top bit is set exactly when an extension block follows the attribute names.
    Bytes_Put(out, s.kind | (extension ? 0x80000000u : 0));
    for (uint32_t word : {written->vertexRecord, written->pixelRecord, 0u, 0u, 0u, 0u, 0u, 0u}) Bytes_Put(out, word);
    Bytes_Put(out, static_cast<uint32_t>(names.size()));
    for (uint32_t n : names) Bytes_Put(out, n);
    if (!extension) return;
    // Version 0 adds just this word; from version 1 on, eight zero words follow it.
    Bytes_Put(out, static_cast<uint32_t>(s.extensionVersion));
    if (s.extensionVersion >= 1)
        for (int i = 0; i < 8; ++i) Bytes_Put(out, 0);
}

}  // namespace

std::vector<uint8_t> Shader_ProgramRecord(const std::string& glsl, bool vertex)
{
    const Program p = Reflect(glsl, vertex);
    ShaderRecordWriter w;
    // Thirteen words are 52 bytes, enough for the last header word at 48.
    w.Reserve(13);
    Tables(&w, p);
    return w.Finish(glsl);
}

std::vector<std::string> Shader_InputNames(const std::string& glsl) { return Reflect(glsl, true).inputs; }

// `out` is the whole file: entries and names hold positions in it.
void Shaders_WriteChunk(std::vector<uint8_t>* out, const std::vector<GameShaderDesc>& shaders,
                        std::vector<ShaderWritten>* written)
{
    const uint32_t chunk = Bytes_Pos(out);
    for (char c : std::string("SHDR")) out->push_back(static_cast<uint8_t>(c));
    Bytes_Put(out, 0);
    Bytes_Put(out, static_cast<uint32_t>(shaders.size()));
    const uint32_t list = Bytes_Pos(out);
    for (size_t i = 0; i < shaders.size(); ++i) Bytes_Put(out, 0);
    written->assign(shaders.size(), ShaderWritten());
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (shaders[i].unused) continue;
        Entry(out, shaders[i], &(*written)[i]);
        Bytes_Set(out, list + 4 * i, (*written)[i].entry);
    }
    // The size leaves out the tag and the size word itself, hence the 8.
    Bytes_Set(out, chunk + 4, Bytes_Pos(out) - chunk - 8);
}

// Needs at least one word. For another directive handled is false and the result true; false comes
// back only for a faulty shader line, with error set.
bool Shaders_ParseDirective(const std::vector<std::string>& words, std::vector<GameShaderDesc>* shaders,
                            bool* handled, std::string* error)
{
    *handled = true;
    if (words[0] == "unused-shader") {
        shaders->emplace_back().unused = true;
        return true;
    }
    if (words[0] != "shader" || words.size() < 2) {
        *handled = words[0] == "shader";
        if (*handled) *error = "'shader' needs a name";
        return !*handled;
    }
    GameShaderDesc& s = shaders->emplace_back();
    s.name = words[1];
    for (const auto& [key, text] : Description_Keys(words, 2)) {
        if (key == "kind") s.kind = static_cast<uint32_t>(strtoul(text.c_str(), nullptr, 0));
        else if (key == "extension") s.extensionVersion = static_cast<int32_t>(strtol(text.c_str(), nullptr, 0));
        else if (key == "attributes") {
            // Giving the key turns the default off, so an empty value means no attributes, not the
            // vertex program's inputs.
            s.defaultAttributes = false;
            std::istringstream in(text);
            for (std::string a; std::getline(in, a, ',');) s.attributes.push_back(a);
        } else {
            *error = "unknown shader key '" + key + "'";
            return false;
        }
    }
    return true;
}
