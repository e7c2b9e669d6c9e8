// The six programs of bench/vm in the instruction forms a compiler may
// emit for them: constants pushed as .e, .i, .l or .d items, used typed by
// the operation (add.i.v, set.l.v ...) or made values first (conv.i.v);
// the constant on either side of a commutative operation or a comparison;
// loops left by bf or by bt on the opposite comparison; variables read
// and written by push.l, the local scope or self; arguments read through
// the argument scope, builtin.argumentN or argument[N], in place or copied
// to a local; array elements read by pushaf or by an indexed push.
// Variant k picks each of these choices from its own digit of k, so a few
// dozen variants meet every form of every choice several times.
// Used by bench/vm (--write-forms: the games bench/vm_forms.sh times) and
// by the differential fuzz target fuzz/vm.cpp (small loop counts).
#pragma once

#include <string>
#include <vector>

namespace vmforms {

// The programs' sizes: the bench's, or a fuzzer's few iterations.
struct Sizes {
    int fib = 27;           // fib(n)
    int loop = 20000000;    // iterations of sum += i * 2
    int strings = 50000;    // appends of "ab"
    int array = 1000000;    // elements filled and summed
    int rounds = 5;         // fill-and-sum rounds
    int fields = 10000000;  // updates of a struct's two fields
    int calls = 10000000;   // script calls with two arguments
};

// A few iterations of each: the fuzz target's, and a quick check of the games.
inline Sizes SmallSizes() { return {8, 50, 20, 30, 2, 20, 20}; }

struct Form {
    int scope;     // 0 push.l / pop local, 1 the local scope, 2 self
    int constant;  // 0-3 push.i.e, push.i, push.l, push.d used typed; 4-7 the same made values
    int left;      // the constant below the variable (commutative operations, comparisons)
    int bt;        // loops left by bt on the opposite comparison
    int argument;  // 0 the argument scope, 1 builtin.argumentN, 2 argument[N]; 3-5 the same copied to a local
    int element;   // 0 pushaf, 1 an indexed push
    int exit;      // counting loops run while i < n, i <= n - 1 or i != n
    int store;     // 0 the counter stored by pop.v.v; 1 made an int32 (conv.v.i) and stored by pop.v.i
};

inline Form FormOf(int k)
{
    return {k % 3, (k / 3) % 8, k % 2, (k / 2) % 2, (k / 4) % 6, (k / 5) % 2, (k / 7) % 3, (k / 6) % 2};
}

inline std::string FormName(const Form& f)
{
    static const char* const scopes[] = {"l", "local", "self"};
    static const char* const constants[] = {"e", "i", "l", "d", "ev", "iv", "lv", "dv"};
    static const char* const arguments[] = {"arg", "builtin", "indexed", "arg-copy", "builtin-copy", "indexed-copy"};
    static const char* const exits[] = {"lt", "le", "ne"};
    return std::string(scopes[f.scope]) + "-" + constants[f.constant] + (f.left ? "-left" : "-right") +
           (f.bt ? "-bt" : "-bf") + "-" + arguments[f.argument] + (f.element ? "-indexed" : "-pushaf") + "-" +
           exits[f.exit] + (f.store ? "-popvi" : "-popvv");
}

// A script of a program: its name, argument count and text. Calls name
// the scripts as `prefix` + name.
struct Script {
    std::string name;
    int argc;
    std::string text;
};

class Writer {
public:
    Writer(const Form& f, std::string callPrefix) : m_f(f), m_prefix(std::move(callPrefix)) {}

    std::string Scope() const { return m_f.scope == 2 ? "{self}" : "{local}"; }
    std::string Indexed() const { return m_f.scope == 2 ? "{self, indexed}" : "{local, indexed}"; }
    std::string Read(const std::string& x) const
    {
        return m_f.scope == 0 ? "push.l.v $" + x + "$\n" : "push.v $" + x + "$ " + Scope() + "\n";
    }
    std::string Store(const std::string& x) const { return "pop.v.v $" + x + "$ " + Scope() + "\n"; }
    // Recursion needs its own variables: self's would be shared by every level.
    std::string ReadOwn(const std::string& x) const
    {
        return m_f.scope == 2 ? "push.v $" + x + "$ {local}\n" : Read(x);
    }
    std::string StoreOwn(const std::string& x) const { return "pop.v.v $" + x + "$ {local}\n"; }

    // The type letter an operation declares for the constant.
    std::string Type(long k) const
    {
        static const char* const letters[] = {"i", "i", "l", "d"};
        return m_f.constant >= 4 ? "v" : (m_f.constant == 0 && !Short(k) ? "i" : letters[m_f.constant]);
    }
    std::string Const(long k) const
    {
        const std::string n = std::to_string(k);
        std::string text;
        switch (m_f.constant % 4) {
        case 0: text = Short(k) ? "push.i.e " + n + "\n" : "push.i " + n + "\n"; break;
        case 1: text = "push.i " + n + "\n"; break;
        case 2: text = "push.l " + n + "\n"; break;
        default: text = "push.d " + n + "\n"; break;
        }
        if (m_f.constant >= 4) text += std::string("conv.") + "iild"[m_f.constant % 4] + ".v\n";
        return text;
    }
    // A constant made a value whatever the form: a call's argument.
    std::string Value(long k) const
    {
        std::string text = Const(k);
        if (m_f.constant < 4) text += std::string("conv.") + "iild"[m_f.constant] + ".v\n";
        return text;
    }
    std::string Init(const std::string& x, long k) const
    {
        return Const(k) + (m_f.constant < 4 ? "pop.v." + Type(k) + " $" + x + "$ " + Scope() + "\n" : Store(x));
    }
    // x op k pushed, x read by `read`.
    std::string Binary(const std::string& read, long k, const std::string& op, bool commutative) const
    {
        if (m_f.left && commutative) return Const(k) + read + op + ".v." + Type(k) + "\n";
        return read + Const(k) + op + "." + Type(k) + ".v\n";
    }
    // Goes to `out` unless read `cmp` k (cmp "lt" or "ge").
    std::string While(const std::string& read, long k, const std::string& cmp, const std::string& out) const
    {
        return Unless(read, k, cmp, out);
    }
    // A counting loop's exit: goes to `out` unless read < n, in the form's comparison.
    std::string Counting(const std::string& read, long n, const std::string& out) const
    {
        static const char* const cmps[] = {"lt", "le", "ne"};
        return Unless(read, m_f.exit == 1 ? n - 1 : n, cmps[m_f.exit], out);
    }
    // The counter i stored from the value on top: as it is, or made an int32 first.
    std::string StoreCounter(const std::string& x) const
    {
        return m_f.store ? "conv.v.i\npop.v.i $" + x + "$ " + Scope() + "\n" : Store(x);
    }
    std::string Argument(int n) const
    {
        const std::string k = std::to_string(n);
        switch (m_f.argument % 3) {
        case 0: return "push.v $argument" + k + "$ {argument}\n";
        case 1: return "push.v $argument" + k + "$ {builtin}\n";
        default: return "push.i.e " + k + "\npush.v $argument$ {builtin, indexed}\n";
        }
    }
    bool CopiesArguments() const { return m_f.argument >= 3; }
    std::string Call(const std::string& script, int argc) const
    {
        return "call.i " + m_prefix + script + " {argc=" + std::to_string(argc) + "}\n";
    }
    std::string Element(const std::string& array, const std::string& index) const
    {
        if (m_f.element) return Read(index) + "conv.v.i\npush.v $" + array + "$ " + Indexed() + "\n";
        return Read(array) + Read(index) + "conv.v.i\npushaf\n";
    }
    const Form& F() const { return m_f; }

private:
    // Goes to `out` unless read `cmp` k; cmp one of lt, le, ne, ge.
    std::string Unless(const std::string& read, long k, const std::string& cmp, const std::string& out) const
    {
        const int c = cmp == "lt" ? 0 : cmp == "le" ? 1 : cmp == "ne" ? 2 : 3;
        static const char* const turned[] = {"gt", "ge", "ne", "le"};   // k cmp' read
        static const char* const negated[] = {"ge", "gt", "eq", "lt"};   // read !cmp k
        static const char* const negatedTurned[] = {"le", "lt", "eq", "gt"};
        static const char* const plain[] = {"lt", "le", "ne", "ge"};
        if (m_f.left) {
            return Const(k) + read + "set.v." + Type(k) + " {" + (m_f.bt ? negatedTurned[c] : turned[c]) + "}\n" +
                   (m_f.bt ? "bt " : "bf ") + out + "\n";
        }
        return read + Const(k) + "set." + Type(k) + ".v {" + (m_f.bt ? negated[c] : plain[c]) + "}\n" +
               (m_f.bt ? "bt " : "bf ") + out + "\n";
    }
    static bool Short(long k) { return k >= -32768 && k <= 32767; }
    Form m_f;
    std::string m_prefix;
};

inline std::vector<Script> Fib(const Writer& w, const Sizes& s)
{
    // n: argument 0 read in place, or copied to a local first.
    const std::string n = w.CopiesArguments() ? w.ReadOwn("n") : w.Argument(0);
    std::string fib = w.CopiesArguments() ? w.Argument(0) + w.StoreOwn("n") : "";
    fib += w.While(n, 2, "lt", "rec") + n + "ret.v\n";
    fib += "rec: " + w.Binary(n, 1, "sub", false) + w.Call("fib", 1) + w.Binary(n, 2, "sub", false) +
           w.Call("fib", 1) + "add.v.v\nret.v\n";
    return {{"fib", 1, fib}, {"program", 0, w.Value(s.fib) + w.Call("fib", 1) + "ret.v\n"}};
}

inline std::vector<Script> Loop(const Writer& w, const Sizes& s)
{
    std::string p = w.Init("sum", 0) + w.Init("i", 0);
    p += "top: " + w.Counting(w.Read("i"), s.loop, "done");
    p += w.Read("sum") + w.Binary(w.Read("i"), 2, "mul", true) + "add.v.v\n" + w.Store("sum");
    p += w.Binary(w.Read("i"), 1, "add", true) + w.StoreCounter("i") + "b top\n";
    p += "done: " + w.Read("sum") + "ret.v\n";
    return {{"program", 0, p}};
}

inline std::vector<Script> Strings(const Writer& w, const Sizes& s)
{
    std::string p = "push.s \"\"\nconv.s.v\n" + w.Store("s") + w.Init("i", 0);
    p += "top: " + w.Counting(w.Read("i"), s.strings, "done");
    p += w.Read("s") + "push.s \"ab\"\nconv.s.v\nadd.v.v\n" + w.Store("s");
    p += w.Binary(w.Read("i"), 1, "add", true) + w.StoreCounter("i") + "b top\n";
    p += "done: " + w.Read("s") + "call.i string_length {argc=1}\nret.v\n";
    return {{"program", 0, p}};
}

// Filled from the top index down (an upward fill grows the array at every
// store), then summed; later rounds refill the same array.
inline std::vector<Script> Array(const Writer& w, const Sizes& s)
{
    std::string p = w.Init("sum", 0) + w.Init("r", 0);
    p += "round: " + w.Counting(w.Read("r"), s.rounds, "done");
    p += w.Const(s.array - 1) + (w.F().constant < 4 ? "pop.v." + w.Type(s.array - 1) + " $i$ " + w.Scope() + "\n" : w.Store("i"));
    p += "fill: " + w.While(w.Read("i"), 0, "ge", "sum");
    p += w.Read("i") + w.Read("i") + "conv.v.i\npop.v.v $a$ " + w.Indexed() + "\n";
    p += w.Binary(w.Read("i"), 1, "sub", false) + w.StoreCounter("i") + "b fill\n";
    p += "sum: " + w.Init("i", 0);
    p += "next: " + w.Counting(w.Read("i"), s.array, "endround");
    p += w.Read("sum") + w.Element("a", "i") + "add.v.v\n" + w.Store("sum");
    p += w.Binary(w.Read("i"), 1, "add", true) + w.StoreCounter("i") + "b next\n";
    p += "endround: " + w.Binary(w.Read("r"), 1, "add", true) + w.Store("r") + "b round\n";
    p += "done: " + w.Read("sum") + "ret.v\n";
    return {{"program", 0, p}};
}

// s = {x: 0, y: 0, vx: 1, vy: 2}; s.x += s.vx; s.y += 2 (the constant's form).
inline std::vector<Script> Fields(const Writer& w, const Sizes& s)
{
    std::string p;
    for (const char* m : {"x", "y", "vx", "vy"}) {
        p += w.Value(m[0] == 'v' ? (m[1] == 'x' ? 1 : 2) : 0) + "push.s \"" + m + "\"\nconv.s.v\n";
    }
    p += "call.i @@NewObject@@ {argc=8}\n" + w.Store("s") + w.Init("i", 0);
    const auto member = [&](const char* m) { return w.Read("s") + "push.v $" + m + "$ {scope=-9}\n"; };
    const auto set = [&](const char* m) { return w.Read("s") + "pop.v.v $" + m + "$ {scope=-9}\n"; };
    p += "top: " + w.Counting(w.Read("i"), s.fields, "done");
    p += member("x") + member("vx") + "add.v.v\n" + set("x");
    p += w.Binary(member("y"), 2, "add", true) + set("y");
    p += w.Binary(w.Read("i"), 1, "add", true) + w.StoreCounter("i") + "b top\n";
    p += "done: " + member("x") + member("y") + "add.v.v\nret.v\n";
    return {{"program", 0, p}};
}

// acc += add(i, 3), add returning its arguments' sum.
inline std::vector<Script> Calls(const Writer& w, const Sizes& s)
{
    std::string add = w.CopiesArguments()
                          ? w.Argument(0) + w.StoreOwn("a") + w.Argument(1) + w.StoreOwn("b") + w.ReadOwn("a") + w.ReadOwn("b")
                          : w.Argument(0) + w.Argument(1);
    add += "add.v.v\nret.v\n";
    std::string p = w.Init("acc", 0) + w.Init("i", 0);
    p += "top: " + w.Counting(w.Read("i"), s.calls, "done");
    p += w.Read("acc") + w.Value(3) + w.Read("i") + w.Call("add", 2) + "add.v.v\n" + w.Store("acc");
    p += w.Binary(w.Read("i"), 1, "add", true) + w.StoreCounter("i") + "b top\n";
    p += "done: " + w.Read("acc") + "ret.v\n";
    return {{"add", 2, add}, {"program", 0, p}};
}

struct Algorithm {
    const char* name;
    std::vector<Script> (*write)(const Writer&, const Sizes&);
};

inline const std::vector<Algorithm>& Algorithms()
{
    static const std::vector<Algorithm> all = {{"fib", Fib},         {"loop", Loop},     {"strings", Strings},
                                               {"array", Array},     {"fields", Fields}, {"calls", Calls}};
    return all;
}

// The Lua peer of each algorithm, by name, with the sizes.
inline std::string LuaPeer(const std::string& name, const Sizes& s)
{
    const auto n = [](long k) { return std::to_string(k); };
    if (name == "fib") {
        return "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\nprint(fib(" +
               n(s.fib) + "))\n";
    }
    if (name == "loop") return "local sum, i = 0, 0\nwhile i < " + n(s.loop) + " do sum = sum + i * 2; i = i + 1 end\nprint(sum)\n";
    if (name == "strings") {
        return "local s, i = '', 0\nwhile i < " + n(s.strings) + " do s = s .. 'ab'; i = i + 1 end\nprint(#s)\n";
    }
    if (name == "array") {
        return "local a, sum, r = {}, 0, 0\nwhile r < " + n(s.rounds) + " do\n  local i = " + n(s.array - 1) +
               "\n  while i >= 0 do a[i + 1] = i; i = i - 1 end\n  i = 0\n  while i < " + n(s.array) +
               " do sum = sum + a[i + 1]; i = i + 1 end\n  r = r + 1\nend\nprint(sum)\n";
    }
    if (name == "fields") {
        return "local s = {x = 0, y = 0, vx = 1, vy = 2}\nlocal i = 0\nwhile i < " + n(s.fields) +
               " do s.x = s.x + s.vx; s.y = s.y + 2; i = i + 1 end\nprint(s.x + s.y)\n";
    }
    return "local function add(a, b) return a + b end\nlocal acc, i = 0, 0\nwhile i < " + n(s.calls) +
           " do acc = acc + add(i, 3); i = i + 1 end\nprint(acc)\n";
}

// The same as a Lua programmer writes it: each counting loop a numeric
// `for`, which Lua runs as one instruction an iteration for the count
// (LuaPeer's are `while` loops, with the count's operations written out).
// A bound stands as "N - 1" (Lua folds it), so that the size's number
// stands alone in both texts.
inline std::string LuaForPeer(const std::string& name, const Sizes& s)
{
    const auto upTo = [](long k) { return "for i = 0, " + std::to_string(k) + " - 1 do "; };
    if (name == "loop") return "local sum = 0\n" + upTo(s.loop) + "sum = sum + i * 2 end\nprint(sum)\n";
    if (name == "strings") return "local s = ''\n" + upTo(s.strings) + "s = s .. 'ab' end\nprint(#s)\n";
    if (name == "array") {
        return "local a, sum = {}, 0\nfor r = 0, " + std::to_string(s.rounds) + " - 1 do\n  for i = " +
               std::to_string(s.array - 1) + ", 0, -1 do a[i + 1] = i end\n  " + upTo(s.array) +
               "sum = sum + a[i + 1] end\nend\nprint(sum)\n";
    }
    if (name == "fields") {
        return "local s = {x = 0, y = 0, vx = 1, vy = 2}\n" + upTo(s.fields) +
               "s.x = s.x + s.vx; s.y = s.y + 2 end\nprint(s.x + s.y)\n";
    }
    if (name == "calls") {
        return "local function add(a, b) return a + b end\nlocal acc = 0\n" + upTo(s.calls) +
               "acc = acc + add(i, 3) end\nprint(acc)\n";
    }
    return LuaPeer(name, s);  // fib counts no loop
}

}  // namespace vmforms
