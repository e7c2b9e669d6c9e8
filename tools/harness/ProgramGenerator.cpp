#include "harness/ProgramGenerator.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vmgen {

namespace {

// Loop counts: a few, or past the 4,096 branches after which the loop
// pumps the messages (and forgets what it kept).
constexpr int kFewIterations = 4;
constexpr int kPumpingIterations = 4100;
// A counted loop's guard lets it run this many iterations past those planned
// (its body may move the counter or the limit back).
constexpr int kCountedSlack = 3;
// Scripts per program besides the initialiser, and statements per block.
constexpr int kMostScripts = 6;
constexpr int kMostStatements = 10;
// Variables of self a program names (from a pool wider than the self slots).
constexpr int kSelfPool = 90;
constexpr int kMostSelfVariables = 8;
// A wide script first stores this many variables of self of its own, so
// that the program's variables of self come after the self slots' bound.
constexpr int kWidePadding = 66;
// The fields a constructor sets.
constexpr const char* kFields[] = {"f0", "f1"};
// Struct members besides a and b (which every struct has): enough for a
// struct to outgrow the cells and entries inside its map.
constexpr int kExtraMembers = 10;
// Each instance's variable of self that holds a struct (not a number: no
// other statement reads it).
constexpr const char* kHeldStruct = "sv";
// Self's variable that holds a struct, read.
constexpr const char* kHeldText = "push.v $sv$ {self}\n";
// The hashes stay below this (folded by mod).
constexpr const char* kHashModulus = "1000003";
// How deep blocks nest (loops, with blocks, try blocks).
constexpr int kMostDepth = 2;
// What a program may cost, in statements run (a call costs its callee's
// statements): calls from loops and with blocks in callees multiply.
constexpr double kMostStatementsRun = 60000;
// The instances a with block visits at most: the five, and a few made.
constexpr double kMostVisited = 8;
// How deep a recursive script goes (its first argument is 0 to 3), or a
// deep one (0 to 39): its frames pile up, the value stack grows.
constexpr double kRecursionLevels = 4;
constexpr double kDeepRecursionLevels = 40;
// The instances a program may make (destroyed ones stay listed until the
// end of the frame, here of the run, and every with block walks them).
constexpr double kMostInstancesMade = 64;
// An exception thrown and caught costs about this many statements.
constexpr double kThrowCost = 200;
// The element of an array local that holds an array (the rest hold numbers),
// and the statements a call of the array script costs.
constexpr int kNestedAt = 4;
constexpr double kArrayCallCost = 4;
// The scripts every program has before its planned ones: the initialiser,
// the array script and the helpers of the method chain and the left catch.
enum FixedScript { kInit, kArrayScript, kChainLeaf, kChainByName, kChainMethod, kCatchExit, kFixedScripts };
// Statements a method chain (three calls and the call stack read) costs.
constexpr double kChainCost = 12;

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }
    int Pick(int n) { return n <= 1 ? 0 : Next() % n; }
    bool Chance(int inEight) { return (Next() & 7) < inEight; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

std::string Num(long k) { return "push.d " + std::to_string(k) + "\nconv.d.v\n"; }
std::string Str(const std::string& s) { return "push.s \"" + s + "\"\nconv.s.v\n"; }
std::string CallText(const std::string& name, int argc)
{
    return "call.i " + name + " {argc=" + std::to_string(argc) + "}\n";
}

constexpr const char* kSelfIdText = "push.i.e -1\nconv.i.v\n";
std::string SelfId() { return kSelfIdText; }

enum class ObjectKind { String, Array, Struct, Bool };

struct ScriptPlan {
    std::string name;
    int argc = 0;
    bool bare = false;       // no locals: its hash is a variable of self
    bool throws = false;     // ends by throwing
    bool recursive = false;  // calls itself while its first argument is above 0
    bool deep = false;       // recursive, and deep
    bool fails = false;      // ends with a run-time error (its caller catches the error's struct)
    bool wide = false;       // names more variables of self than there are slots
    bool constructor = false;  // sets the fields of the struct new makes (its self)
    std::string hash;        // its hash local's name
    std::vector<std::string> locals;
    std::vector<std::pair<std::string, ObjectKind>> objects;
};

class Generator {
public:
    Generator(const uint8_t* data, size_t size, Options options) : m_in(data, size), m_options(std::move(options)) {}

    Program Write()
    {
        PlanSelf();
        PlanScripts();
        Program program;
        program.scripts.push_back({"ginit", 0, InitText()});
        program.scripts.push_back({"garr", 3, ArrayScriptText()});
        for (Script& helper : HelperScripts()) program.scripts.push_back(std::move(helper));
        for (int k = static_cast<int>(m_plans.size()) - 1; k >= 0; --k) {
            const ScriptPlan& plan = m_plans[static_cast<size_t>(k)];
            program.scripts.push_back({plan.name, plan.argc, plan.constructor ? ConstructorText(k) : ScriptText(k), plan.constructor});
        }
        return program;
    }

private:
    // --- The plan ---------------------------------------------------------------------------

    void PlanSelf()
    {
        std::set<int> taken;
        const int count = 2 + m_in.Pick(kMostSelfVariables - 1);
        while (static_cast<int>(m_self.size()) < count) {
            int n = m_in.Pick(kSelfPool);
            while (!taken.insert(n).second) n = (n + 1) % kSelfPool;  // the next free one
            m_self.push_back("s" + std::to_string(n));
        }
        m_self.push_back("hb");  // the bare scripts' hash
    }

    void PlanScripts()
    {
        const int count = 2 + m_in.Pick(kMostScripts - 1);
        for (int k = 0; k < count; ++k) {
            ScriptPlan p;
            p.name = "g" + std::to_string(k);
            const bool entry = k == 0;
            p.argc = entry ? 0 : m_in.Pick(3);
            p.bare = !entry && m_in.Chance(2);
            p.throws = !entry && m_in.Chance(1);
            p.recursive = !entry && p.argc > 0 && m_in.Chance(2);
            p.deep = p.recursive && m_in.Chance(2);
            p.fails = !entry && !p.throws && m_in.Chance(1);
            p.wide = m_in.Chance(1);
            // A constructor is a plain callee of its own kind: no recursion, no throw.
            p.constructor = !entry && m_options.constructors && m_in.Chance(2);
            if (p.constructor) p.recursive = p.deep = p.throws = p.fails = p.bare = p.wide = false;
            // Locals of its own names and count; some names shared between
            // scripts, which number them each in their own way.
            if (!p.bare) {
                p.hash = m_in.Chance(4) ? "h" : "h" + std::to_string(k);
                const int locals = 1 + m_in.Pick(entry ? 12 : 6);
                for (int j = 0; j < locals; ++j) {
                    p.locals.push_back(m_in.Chance(2) ? "v" + std::to_string(j) : "a" + std::to_string(k) + "_" + std::to_string(j));
                }
                std::sort(p.locals.begin(), p.locals.end());
                p.locals.erase(std::unique(p.locals.begin(), p.locals.end()), p.locals.end());
                p.locals.erase(std::remove(p.locals.begin(), p.locals.end(), p.hash), p.locals.end());
                const int objects = m_in.Pick(3);
                for (int j = 0; j < objects; ++j) {
                    p.objects.push_back({"o" + std::to_string(k) + "_" + std::to_string(j), static_cast<ObjectKind>(m_in.Pick(4))});
                }
            }
            m_plans.push_back(p);
        }
        m_cost.assign(m_plans.size(), 0);
        m_madeBy.assign(m_plans.size(), 0);
    }

    // Every variable of self the program reads, set on whichever instance runs it.
    std::string InitText() const
    {
        std::string text;
        long k = 1;
        for (const std::string& s : m_self) text += Num(k++ * 7 % 23) + "pop.v.v $" + s + "$ {self}\n";
        text += Num(k + 1) + Str("b") + Num(k) + Str("a") + CallText("@@NewObject@@", 4) + "pop.v.v $" + kHeldStruct + "$ {self}\n";
        return text + Num(0) + "ret.v\n";
    }

    // garr(a, k, v): its local takes the array, a[k] = v (a copy when the
    // array is another code's), the array returned.
    static std::string ArrayScriptText()
    {
        return "push.v $argument0$ {argument}\npop.v.v $a$ {local}\npush.v $argument2$ {argument}\n"
               "push.v $argument1$ {argument}\nconv.v.i\npop.v.v $a$ {local, indexed}\npush.l.v $a$\nret.v\n";
    }

    // --- One script ------------------------------------------------------------------------

    struct Block {
        int script;
        double weight = 1;  // how many times the block runs in one run of its script
        int depth = 0;
        bool counts = true;  // what is stored here runs for sure (not in a with or try block)
        bool large = false;  // inside a loop that runs thousands of times
    };

    std::string ScriptText(int k)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(k)];
        m_assigned.clear();
        m_objectsSet.clear();
        m_nested.clear();
        m_spent = 0;
        m_made = 0;
        std::string text;
        if (p.wide) {
            for (int j = 0; j < kWidePadding; ++j) text += Num(j) + "pop.v.v $p" + std::to_string(j) + "$ {self}\n";
        }
        if (!p.bare) text += Num(k) + Store(p.hash);
        if (k == 0) text += WithTarget("push.i.e -3\n", CallScript("ginit", 0) + "popz.v\n");
        if (p.recursive) text += Recursion(k);
        Block block{k};
        const int statements = 1 + m_in.Pick(kMostStatements);
        for (int j = 0; j < statements; ++j) text += Statement(block);
        if (k > 0 && m_in.Chance(3)) text += EarlyReturn(block);
        if (p.throws) text += Num(k * 100 + 1) + CallText("@@throw@@", 1) + "popz.v\n";
        if (p.fails) text += Num(k) + Num(0) + "mod.v.v\npopz.v\n";  // divided by zero
        if (k == 0) text += Epilogue(p);
        text += m_in.Chance(3) ? ArithmeticReturn(block) : HashValue(p) + "ret.v\n";
        const double levels = Levels(p);
        m_cost[static_cast<size_t>(k)] = (m_spent + kWidePadding) * levels;
        m_madeBy[static_cast<size_t>(k)] = m_made * levels;
        return text;
    }

    // if (argument0 == k) return hash, with an item (a number or a string)
    // left below the value: the return releases what it leaves behind.
    // (No arguments: the hash is returned when it is odd.)
    std::string EarlyReturn(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string skip = Label();
        const std::string test = p.argc > 0 ? "push.v $argument0$ {argument}\n" + Num(m_in.Pick(3)) + "set.v.v {eq}\n"
                                            : HashValue(p) + Num(2) + "mod.v.v\n" + Num(1) + "set.v.v {eq}\n";
        const std::string left = m_in.Chance(2) ? "push.s \"left\"\nconv.s.v\n" : Operand(b);
        return test + "bf " + skip + "\n" + left + HashValue(p) + "ret.v\n" + skip + ": " + Num(0) + "popz.v\n";
    }

    // Its locals computed from its arguments, then the new struct's fields
    // (variables of its self) set from them.
    std::string ConstructorText(int k)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(k)];
        m_assigned.clear();
        m_objectsSet.clear();
        m_spent = 0;
        const Block block{k};
        std::string text = Num(k) + Store(p.hash);
        for (int j = 1 + m_in.Pick(3); j > 0; --j) text += m_in.Chance(4) ? LocalArithmetic(block) : LocalStore(block);
        for (const char* field : kFields) text += Operand(block) + "pop.v.v $" + field + "$ {self}\n";
        m_cost[static_cast<size_t>(k)] = m_spent + 8;
        return text + Num(0) + "ret.v\n";
    }

    // x = new C(...); its fields folded in.
    std::string Construct(const Block& b, int callee)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const ScriptPlan& c = m_plans[static_cast<size_t>(callee)];
        if (p.bare || !SpendCall(b, callee)) return SelfUpdate(b);
        const std::string x = "c" + std::to_string(b.script);
        std::string text = Arguments(b, c) + "push.i " + std::to_string(m_options.scriptIdBase + ScriptIndex(callee)) +
                           "\nconv.i.v\n" + CallText("@@NewVXLObject@@", c.argc + 1) + Store(x);
        for (const char* field : kFields) text += Fold(p, "push.l.v $" + x + "$\npush.v $" + field + "$ {scope=-9}\n");
        return text;
    }

    // while (argument0 > 0) fold in g(argument0 - 1, ...): the call stays
    // below its own frame's depth.
    std::string Recursion(int k)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(k)];
        const std::string skip = Label();
        std::string call;
        for (int a = p.argc - 1; a >= 1; --a) call += Operand(Block{k});
        call += "push.v $argument0$ {argument}\n" + Num(1) + "sub.v.v\n" + CallScript(p.name, p.argc);
        return "push.v $argument0$ {argument}\n" + Num(0) + "set.v.v {gt}\nbf " + skip + "\n" + Fold(p, call) + skip +
               ": " + Num(0) + "popz.v\n";
    }

    static double Levels(const ScriptPlan& p)
    {
        return p.recursive ? (p.deep ? kDeepRecursionLevels : kRecursionLevels) : 1;
    }

    // The entry's result: its hash, with every instance's variables of self folded in.
    std::string Epilogue(const ScriptPlan& p)
    {
        std::string body;
        for (const std::string& s : m_self) body += Fold(p, "push.v $" + s + "$ {self}\n");
        return WithTarget("push.i.e -3\n", body);
    }

    std::string HashValue(const ScriptPlan& p) const
    {
        return p.bare ? "push.v $hb$ {self}\n" : "push.l.v $" + p.hash + "$\n";
    }

    // hash = (hash * 3 + value) mod M.
    std::string Fold(const ScriptPlan& p, const std::string& value) const
    {
        const std::string mixed = HashValue(p) + Num(3) + "mul.v.v\n" + value + "add.v.v\npush.d " + kHashModulus +
                                  "\nconv.d.v\nmod.v.v\n";
        return mixed + (p.bare ? "pop.v.v $hb$ {self}\n" : Store(p.hash));
    }

    std::string Store(const std::string& local) const { return "pop.v.v $" + local + "$ {local}\n"; }

    // --- Statements ------------------------------------------------------------------------

    // Counts `runs` more statements run; false (nothing counted) past the program's budget.
    bool Spend(double runs)
    {
        if (m_spent + runs > kMostStatementsRun) return false;
        m_spent += runs;
        return true;
    }
    // A call of script `callee` from block b (and `extra` statements for
    // what it raises): its statements, and the instances it makes, which
    // stay listed until the end of the run.
    bool SpendCall(const Block& b, int callee, double extra = 0)
    {
        const double made = b.weight * m_madeBy[static_cast<size_t>(callee)];
        if (m_made + made > kMostInstancesMade || !Spend(b.weight * (m_cost[static_cast<size_t>(callee)] + extra))) return false;
        m_made += made;
        return true;
    }

    std::string Statement(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        m_spent += b.weight;
        const bool nest = b.depth < kMostDepth && !b.large;
        // Thousands of runs take only the cheap statements: no calls, no exceptions.
        switch (m_in.Pick(b.large ? 7 : 17)) {
        case 0: return p.bare ? SelfUpdate(b) : LocalStore(b);
        case 1: return p.bare ? SelfUpdate(b) : LocalArithmetic(b);
        case 2: return Fold(p, Operand(b));
        case 3: return m_in.Chance(6) ? SelfUpdate(b) : HeldStructUse(b);
        case 4: return p.objects.empty() ? SelfUpdate(b) : ObjectStore(b);
        case 5: return p.objects.empty() ? HeldStructUse(b) : ObjectUse(b);
        case 6:
            if (b.large) return ArrayStatement(b);
            return CallStatement(b);
        case 7: return CallStatement(b);
        case 8: return nest ? Loop(b) : CallStatement(b);
        case 9: return nest ? With(b) : SelfUpdate(b);
        case 10: return nest ? TryCall(b) : Fold(p, Operand(b));
        case 11: return m_in.Chance(4) ? SelfRemoveAndSet(b) : HeldStructUse(b);
        case 12: return Instances(b);
        case 13: return CallerRead(b);
        case 14: return m_in.Chance(4) ? MethodCall(b) : ValueCall(b);
        case 15: return RareShape(b);
        default: return ArrayStatement(b);
        }
    }

    // What only the running call's frames say, read mid-call: how deep the
    // call stack is and who called (debug_get_callstack), how many
    // arguments the call has and one of them read by its index.
    std::string CallerRead(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string stack = Num(1 + m_in.Pick(3)) + CallText("debug_get_callstack", 1);
        switch (m_in.Pick(4)) {
        case 0: return Fold(p, CallText("debug_get_callstack", 0) + CallText("array_length", 1));
        case 1:
            // The caller's level, named without its line (the fuzz target's code has no line table).
            if (b.script > 0 && !p.bare) {
                const std::string caller = "g" + std::to_string(m_in.Pick(b.script));
                return Fold(p, stack + "pop.v.v $cs$ {local}\npush.i.e 1\npush.v $cs$ {local, indexed}\n" + Str(caller) +
                                   "set.v.v {eq}\nconv.b.v\n");
            }
            return Fold(p, stack + CallText("array_length", 1));
        case 2: return Fold(p, "push.v $argument_count$ {builtin}\n");
        default:
            if (p.argc == 0) return Fold(p, "push.v $argument_count$ {builtin}\n");
            return Fold(p, "push.i.e " + std::to_string(m_in.Pick(p.argc)) + "\npush.v $argument$ {builtin, indexed}\n");
        }
    }

    // A number: a constant, a local already set, an argument or a variable of self.
    std::string Operand(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        // A constructor's self is the struct it makes: it has none of the variables.
        switch (m_in.Pick(p.constructor ? 2 : 5)) {
        case 0:
            if (!m_assigned.empty()) {
                auto it = m_assigned.begin();
                std::advance(it, m_in.Pick(static_cast<int>(m_assigned.size())));
                return m_in.Chance(4) ? "push.l.v $" + *it + "$\n" : "push.v $" + *it + "$ {local}\n";
            }
            break;
        case 1:
            if (p.argc > 0) return "push.v $argument" + std::to_string(m_in.Pick(p.argc)) + "$ {argument}\n";
            break;
        case 2:
        case 3: return "push.v $" + SelfName() + "$ {self}\n";
        default: break;
        }
        return Num(m_in.Pick(50) - 10);
    }

    std::string SelfName() { return m_self[static_cast<size_t>(m_in.Pick(static_cast<int>(m_self.size()) - 1))]; }

    std::string PickLocal(const ScriptPlan& p)
    {
        return p.locals[static_cast<size_t>(m_in.Pick(static_cast<int>(p.locals.size())))];
    }

    void Assigned(const Block& b, const std::string& local)
    {
        if (b.counts) m_assigned.insert(local);
    }

    // A local set to a constant as a double, an int32 or an int64.
    std::string LocalStore(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string x = PickLocal(p);
        const long k = m_in.Pick(200) - 50;
        std::string text;
        switch (m_in.Pick(4)) {
        case 0: text = "push.i " + std::to_string(k) + "\npop.v.i $" + x + "$ {local}\n"; break;
        case 1: text = "push.l " + std::to_string(k * 100000007L) + "\npop.v.l $" + x + "$ {local}\n"; break;
        case 2: text = "push.i.e " + std::to_string(k) + "\nconv.i.v\n" + Store(x); break;
        default: text = Num(k) + Store(x); break;
        }
        Assigned(b, x);
        return text;
    }

    // x = a op b, stored as a value or made an int32 first.
    std::string LocalArithmetic(const Block& b)
    {
        if (m_in.Chance(2)) return NestedArithmetic(b);
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        static const char* const ops[] = {"add", "sub", "mul"};
        const std::string x = PickLocal(p);
        std::string text = Operand(b) + Operand(b) + ops[m_in.Pick(3)] + ".v.v\n";
        text += "push.d " + std::string(kHashModulus) + "\nconv.d.v\nmod.v.v\n";
        text += m_in.Chance(2) ? "conv.v.i\npop.v.i $" + x + "$ {local}\n" : Store(x);
        Assigned(b, x);
        return text;
    }

    // x = v op (w op k), or (w op u), into a local (as a value or an int32)
    // or a variable of self, then taken mod M: an operation of a number and
    // what another computes of its own two.
    std::string NestedArithmetic(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        static const char* const ops[] = {"add", "sub", "mul"};
        const std::string inner = Operand(b) + (m_in.Chance(4) ? Num(m_in.Pick(9) + 1) : Operand(b)) + ops[m_in.Pick(3)] + ".v.v\n";
        const std::string value = Operand(b) + inner + ops[m_in.Pick(3)] + ".v.v\n";
        const std::string mod = "push.d " + std::string(kHashModulus) + "\nconv.d.v\nmod.v.v\n";
        if (m_in.Chance(2)) {
            const std::string s = SelfName();
            return value + "pop.v.v $" + s + "$ {self}\npush.v $" + s + "$ {self}\n" + mod + "pop.v.v $" + s + "$ {self}\n";
        }
        const std::string x = PickLocal(p);
        std::string text = value + (m_in.Chance(2) ? "conv.v.i\npop.v.i $" + x + "$ {local}\n" : Store(x));
        Assigned(b, x);
        return text + "push.l.v $" + x + "$\n" + mod + Store(x);
    }

    // self.s = operand + k, as a value or an int32.
    std::string SelfUpdate(const Block& b)
    {
        const std::string s = SelfName();
        std::string text = Operand(b) + Num(m_in.Pick(9) + 1) + "add.v.v\npush.d " + kHashModulus + "\nconv.d.v\nmod.v.v\n";
        return text + (m_in.Chance(2) ? "conv.v.i\npop.v.i $" + s + "$ {self}\n" : "pop.v.v $" + s + "$ {self}\n");
    }

    // A local made a string, an array, a struct or a bool: the frame's
    // locals leave their slots for an object.
    std::string ObjectStore(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const auto& [name, kind] = p.objects[static_cast<size_t>(m_in.Pick(static_cast<int>(p.objects.size())))];
        std::string value;
        switch (kind) {
        case ObjectKind::String: value = Str("t" + std::to_string(m_in.Pick(9))); break;
        case ObjectKind::Array: value = Operand(b) + Num(m_in.Pick(9)) + CallText("@@NewVXLArray@@", 2); break;
        case ObjectKind::Struct: value = StructValue(b); break;
        case ObjectKind::Bool: value = Operand(b) + Num(5) + "set.v.v {gt}\nconv.b.v\n"; break;
        }
        if (b.counts) m_objectsSet.insert(name);
        m_nested.erase(name);
        return value + Store(name);
    }

    // An object local read as what it holds: an element, a member (written
    // and removed too), a bool as a number, a string's length.
    std::string ObjectUse(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const auto& [name, kind] = p.objects[static_cast<size_t>(m_in.Pick(static_cast<int>(p.objects.size())))];
        if (!m_objectsSet.count(name)) return ObjectStore(b);
        const std::string read = "push.l.v $" + name + "$\n";
        switch (kind) {
        case ObjectKind::String: return Fold(p, read + CallText("string_length", 1));
        case ObjectKind::Bool: return Fold(p, read + "conv.v.b\nconv.b.v\n");
        case ObjectKind::Array: {
            const std::string at = "push.i.e " + std::to_string(m_in.Pick(2)) + "\n";
            if (m_in.Chance(4)) return Operand(b) + at + "pop.v.v $" + name + "$ {local, indexed}\n";
            return Fold(p, at + "push.v $" + name + "$ {local, indexed}\n");
        }
        case ObjectKind::Struct: break;
        }
        switch (m_in.Pick(8)) {
        case 0: {  // another struct, or the same, through this local
            const auto& [other, otherKind] = p.objects[static_cast<size_t>(m_in.Pick(static_cast<int>(p.objects.size())))];
            if (otherKind != ObjectKind::Struct || !m_objectsSet.count(other)) return ObjectStore(b);
            const std::string from = "push.l.v $" + other + "$\n";
            return (m_in.Chance(4) ? from : from + CallText("variable_clone", 1)) + Store(name);
        }
        case 1: return WithStruct(b, read);
        default: return MemberUse(b, read);
        }
    }

    // A struct value: members a and b, in either order, and maybe others
    // before or after them (a few, or more than its map holds inside).
    std::string StructValue(const Block& b)
    {
        std::vector<std::pair<std::string, std::string>> members = {{"a", Operand(b)}, {"b", Num(m_in.Pick(9))}};
        if (m_in.Chance(3)) std::swap(members[0], members[1]);
        const int extra = m_in.Chance(5) ? 0 : m_in.Chance(4) ? 1 : kExtraMembers;
        for (int k = 0; k < extra; ++k) {
            const auto at = members.begin() + (m_in.Chance(4) ? 0 : static_cast<long>(members.size()));
            members.insert(at, {"c" + std::to_string(k), Num(k)});
        }
        std::string text;
        for (auto it = members.rbegin(); it != members.rend(); ++it) text += it->second + Str(it->first);
        return text + CallText("@@NewObject@@", static_cast<int>(members.size()) * 2);
    }

    // A member of the struct that `read` pushes read, written, removed and
    // set again (its cell may then go to another member), or another
    // member added: what a member's kept cell must notice.
    std::string MemberUse(const Block& b, const std::string& read)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string member = m_in.Chance(4) ? "a" : "b";
        const std::string extra = "c" + std::to_string(m_in.Pick(kExtraMembers));
        const auto set = [&](const std::string& name) {
            if (m_in.Chance(6)) return Operand(b) + read + "pop.v.v $" + name + "$ {scope=-9}\n";
            return Operand(b) + Str(name) + read + CallText("variable_struct_set", 3) + "popz.v\n";
        };
        const auto remove = [&](const std::string& name) {
            return Str(name) + read + CallText(m_in.Chance(4) ? "struct_remove" : "variable_struct_remove", 2) + "popz.v\n";
        };
        // (Each part written before the next: they read the bytes in order.)
        std::string text;
        switch (m_in.Pick(6)) {
        case 0:
        case 1: return Fold(p, read + "push.v $" + member + "$ {scope=-9}\n");
        case 2: return set(member);
        case 3:
            text = remove(member);
            return text + set(member);
        case 4:  // its cell may go to the other
            text = remove(member);
            text += set(extra);
            return text + set(member);
        default: return m_in.Chance(4) ? set(extra) : remove(extra);
        }
    }

    // with (a struct) { its members read and written as self's }.
    std::string WithStruct(const Block& b, const std::string& read)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        if (p.bare) return MemberUse(b, read);
        const std::string body = Fold(p, "push.v $a$ {self}\n") + "push.v $b$ {self}\n" + Num(m_in.Pick(9) + 1) +
                                 "add.v.v\npop.v.v $b$ {self}\n" + Fold(p, "push.v $b$ {self}\n");
        return WithTarget(read, body);
    }

    // The struct of self's kHeldStruct: its members used, or a new struct there.
    std::string HeldStructUse(const Block& b)
    {
        const std::string read = std::string("push.v $") + kHeldStruct + "$ {self}\n";
        if (m_in.Chance(1)) return StructValue(b) + "pop.v.v $" + kHeldStruct + "$ {self}\n";
        return MemberUse(b, read);
    }

    // --- Arrays in locals -------------------------------------------------------------------

    // The script's array locals.
    std::vector<std::string> ArrayLocals(const ScriptPlan& p) const
    {
        std::vector<std::string> names;
        for (const auto& [name, kind] : p.objects) {
            if (kind == ObjectKind::Array) names.push_back(name);
        }
        return names;
    }

    // Element k (a number) of the array a local holds, pushed.
    static std::string ElementOf(const std::string& x, int k)
    {
        return "push.i.e " + std::to_string(k) + "\npush.v $" + x + "$ {local, indexed}\n";
    }
    static std::string StoreElement(const std::string& x, int k)
    {
        return "push.i.e " + std::to_string(k) + "\npop.v.v $" + x + "$ {local, indexed}\n";
    }

    // y's array is now x's (or a copy of it): whether its element kNestedAt
    // surely holds an array follows.
    void Shares(const Block& b, const std::string& y, const std::string& x)
    {
        if (b.counts && m_nested.count(x)) {
            m_nested.insert(y);
        } else if (y != x) {
            m_nested.erase(y);
        }
        if (b.counts) m_objectsSet.insert(y);
    }

    // Arrays kept in locals: shared between locals and written after (a
    // copy exactly where the array is another holder's), written in place
    // and grown, read by element and whole, nested, passed to a script that
    // writes and returns it, held while the collector is asked to run.
    // Elements 0 and 1 always hold numbers, element kNestedAt an array.
    std::string ArrayStatement(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::vector<std::string> arrays = ArrayLocals(p);
        if (arrays.empty()) return p.bare ? SelfUpdate(b) : LocalArithmetic(b);
        const std::string x = arrays[static_cast<size_t>(m_in.Pick(static_cast<int>(arrays.size())))];
        const std::string y = arrays[static_cast<size_t>(m_in.Pick(static_cast<int>(arrays.size())))];
        if (!m_objectsSet.count(x)) {
            // made of two to five numbers
            const int n = 2 + m_in.Pick(4);
            std::string made;
            for (int j = 0; j < n; ++j) made += Operand(b);
            made += CallText("@@NewVXLArray@@", n);
            if (b.counts) m_objectsSet.insert(x);
            m_nested.erase(x);
            return made + Store(x);
        }
        const int k = m_in.Pick(2);
        switch (m_in.Pick(b.large ? 4 : 9)) {
        case 0: {
            // x[i] += v through a local index: the element written in place.
            const std::string i = "ix" + std::to_string(b.script);
            const std::string at = "push.l.v $" + i + "$\nconv.v.i\n";
            return Num(k) + Store(i) + at + "push.v $" + x + "$ {local, indexed}\n" + Operand(b) + "add.v.v\npush.d " +
                   kHashModulus + "\nconv.d.v\nmod.v.v\n" + at + "pop.v.v $" + x + "$ {local, indexed}\n" +
                   Fold(p, "push.l.v $" + x + "$\n" + at + "pushaf\n");
        }
        case 1:
            // y = x, then a write through one of them: the other keeps its element.
            {
                const std::string& w = m_in.Chance(4) ? y : x;
                std::string text = "push.l.v $" + x + "$\n" + Store(y) + Operand(b) + StoreElement(w, k);
                Shares(b, y, x);
                return text + Fold(p, ElementOf(x, k)) + Fold(p, ElementOf(y, k));
            }
        case 2:
            // grown past its end (element 2 or 3), then read there
            return Operand(b) + StoreElement(x, 2 + k) + Fold(p, ElementOf(x, 2 + k));
        case 3:
            // read whole, and an element of the copy
            return Fold(p, "push.l.v $" + x + "$\n" + Num(k) + "conv.v.i\npushaf\n");
        case 4: {
            // x[kNestedAt] = an array (y's, or a new one); then the inner
            // array taken into y and written through it.
            const std::string inner = y != x && m_objectsSet.count(y) ? "push.l.v $" + y + "$\n"
                                                                      : Operand(b) + Num(5) + CallText("@@NewVXLArray@@", 2);
            std::string text = inner + StoreElement(x, kNestedAt);
            if (b.counts) m_nested.insert(x);
            const std::string nested = ElementOf(x, kNestedAt) + "push.i.e " + std::to_string(k) + "\npushaf\n";
            text += Fold(p, nested);
            if (y == x) return text;
            text += ElementOf(x, kNestedAt) + Store(y) + Operand(b) + StoreElement(y, k);
            if (b.counts) m_objectsSet.insert(y);
            m_nested.erase(y);
            return text + Fold(p, nested) + Fold(p, ElementOf(y, k));
        }
        case 5:
            // y = garr(x, k, v): passed, written by the callee, returned.
            if (!Spend(b.weight * kArrayCallCost)) return Fold(p, ElementOf(x, k));
            {
                std::string text = Operand(b) + Num(k) + "push.l.v $" + x + "$\n" + CallScript("garr", 3) + Store(y);
                Shares(b, y, x);
                return text + Fold(p, ElementOf(y, k)) + Fold(p, ElementOf(x, k));
            }
        case 6:
            // held while the collector is asked for a pass
            return CallText("gc_collect", 0) + "popz.v\n" + Fold(p, ElementOf(x, k));
        case 7: {
            // made by other code (the instances of object 1, never self), then
            // y = x and a write through y: a copy, x keeps its element.
            std::string text = WithTarget("push.i.e 1\n", Operand(b) + Operand(b) + CallText("@@NewVXLArray@@", 2) + Store(x));
            m_nested.erase(x);
            text += "push.l.v $" + x + "$\n" + Store(y) + Operand(b) + StoreElement(y, k);
            Shares(b, y, x);
            return text + Fold(p, ElementOf(x, k)) + Fold(p, ElementOf(y, k));
        }
        default:
            // its nested array read, when it has one
            if (!m_nested.count(x)) return Fold(p, ElementOf(x, k));
            return Fold(p, ElementOf(x, kNestedAt) + "push.i.e " + std::to_string(k) + "\npushaf\n");
        }
    }

    // Arguments of a call of plan `callee`: a recursive one's first is a small constant.
    std::string Arguments(const Block& b, const ScriptPlan& callee)
    {
        std::string text;
        for (int a = callee.argc - 1; a >= 0; --a) {
            if (a == 0 && callee.recursive) {
                text += Num(m_in.Pick(static_cast<int>(Levels(callee))));
            } else {
                text += a == 0 && m_in.Chance(3) ? Computed(b) : Operand(b);
            }
        }
        return text;
    }

    // What an operation computes of what others computed, the last argument
    // of a call (which takes the result at once): (x op k) op k2, or
    // (x op k) op (y op k2).
    std::string Computed(const Block& b)
    {
        static const char* const ops[] = {"add", "sub", "mul"};
        auto part = [&] { return Mixed(b) + Whole(m_in.Pick(9) + 1) + ops[m_in.Pick(3)] + ".v.v\n"; };
        const std::string left = part();
        const std::string right = m_in.Chance(2) ? part() : Whole(m_in.Pick(9) + 1);
        return left + right + ops[m_in.Pick(3)] + ".v.v\n";
    }

    // A callee's result folded in (or dropped), the call repeated: the
    // second call on is made inline.
    std::string CallStatement(const Block& b)
    {
        const int count = static_cast<int>(m_plans.size());
        if (b.script + 1 >= count) return SelfUpdate(b);
        const int callee = b.script + 1 + m_in.Pick(count - b.script - 1);
        const ScriptPlan& c = m_plans[static_cast<size_t>(callee)];
        if (c.throws || c.fails) return TryCall(b);
        if (c.constructor) return Construct(b, callee);
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string call = Arguments(b, c) + CallScript(c.name, c.argc);
        std::string text;
        for (int r = 1 + m_in.Pick(3); r > 0 && SpendCall(b, callee); --r) {
            if (m_in.Chance(6)) {
                text += Fold(p, call);
            } else if (!p.bare && m_in.Chance(4)) {
                const std::string x = PickLocal(p);
                text += call + Store(x);
                Assigned(b, x);
            } else if (m_in.Chance(3)) {
                text += call + CallResultStore(b);
            } else {
                text += call + "popz.v\n";
            }
        }
        return text.empty() ? SelfUpdate(b) : text;
    }

    // Where else a call's result goes: a variable of self, or an element of
    // an array local set before.
    std::string CallResultStore(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        for (const auto& [name, kind] : p.objects) {
            if (kind != ObjectKind::Array || !m_objectsSet.count(name) || m_in.Chance(3)) continue;
            return "push.i.e " + std::to_string(m_in.Pick(2)) + "\npop.v.v $" + name + "$ {local, indexed}\n";
        }
        return "pop.v.v $" + SelfName() + "$ {self}\n";
    }

    // A script called as a value (or a method of self) with its arguments.
    std::string ValueCall(const Block& b)
    {
        const int count = static_cast<int>(m_plans.size());
        if (b.script + 1 >= count) return SelfUpdate(b);
        const int callee = b.script + 1 + m_in.Pick(count - b.script - 1);
        const ScriptPlan& c = m_plans[static_cast<size_t>(callee)];
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        if (c.throws || c.fails) return TryCall(b);
        if (c.constructor) return Construct(b, callee);
        if (!SpendCall(b, callee)) return SelfUpdate(b);
        const std::string index = "push.i " + std::to_string(m_options.scriptIdBase + ScriptIndex(callee)) + "\nconv.i.v\n";
        const std::string callable = m_in.Chance(4) ? index + SelfId() + CallText("method", 2) : index;
        return Fold(p, Arguments(b, c) + "push.i.e -1\nconv.i.v\n" + callable + "call.v {argc=" + std::to_string(c.argc) + "}\n");
    }

    // A script called as a method value, the way compiled code calls one:
    // bound to another instance or to self's held struct (the call runs with
    // that self, and the caller's self or the struct as other), kept in a
    // local or in a member of the held struct and called from there, the
    // struct given as the call's self value. A callee run with the struct as
    // self may read variables the struct lacks, and one that throws or fails
    // raises: those calls are caught, as TryCall's.
    std::string MethodCall(const Block& b)
    {
        const int count = static_cast<int>(m_plans.size());
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        if (b.script + 1 >= count || p.bare) return SelfUpdate(b);
        const int callee = b.script + 1 + m_in.Pick(count - b.script - 1);
        const ScriptPlan& c = m_plans[static_cast<size_t>(callee)];
        if (c.constructor) return Construct(b, callee);
        if (!SpendCall(b, callee, c.throws || c.fails ? kThrowCost : 0)) return SelfUpdate(b);
        static const char* const targets[] = {"push.i 100002\nconv.i.v\n", "push.i 100004\nconv.i.v\n", kSelfIdText, kHeldText};
        const int target = m_in.Pick(4);
        const std::string made = "push.i " + std::to_string(m_options.scriptIdBase + ScriptIndex(callee)) + "\nconv.i.v\n" +
                                 targets[target] + CallText("method", 2);
        const std::string local = "m" + std::to_string(b.script);
        std::string keep, callable, selfValue;
        if (m_in.Chance(4)) {
            keep = made + Store(local);
            callable = "push.l.v $" + local + "$\n";
            selfValue = m_in.Chance(4) ? kSelfIdText : kHeldText;
        } else {
            keep = made + kHeldText + "pop.v.v $mf$ {scope=-9}\n";
            callable = std::string(kHeldText) + "push.v $mf$ {scope=-9}\n";
            selfValue = kHeldText;
        }
        std::string calls;
        for (int r = 1 + m_in.Pick(2); r > 0; --r) {
            calls += Fold(p, Arguments(b, c) + selfValue + callable + "call.v {argc=" + std::to_string(c.argc) + "}\n");
        }
        if (target == 3 || c.throws || c.fails) return keep + Caught(b, calls);
        return keep + calls;
    }

    // Script k's place among the scripts added: the fixed ones, then callees first.
    int ScriptIndex(int k) const { return kFixedScripts + static_cast<int>(m_plans.size()) - 1 - k; }

    // for (i = 0; i < n; i++) { ... }: a few times, or enough to pump; or
    // a counted loop of another shape.
    std::string Loop(const Block& b)
    {
        if (m_in.Chance(4)) return CountedLoop(b);
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        Block inner = b;
        inner.depth++;
        inner.large = m_in.Chance(2);
        const int n = inner.large ? kPumpingIterations + m_in.Pick(100) : 1 + m_in.Pick(kFewIterations);
        inner.weight = b.weight * n;
        if (!Spend(inner.weight * 4)) return SelfUpdate(b);
        const std::string top = Label(), out = Label();
        // The counter: a local of its own, or a variable of self in a bare script.
        const std::string counter = "i" + std::to_string(b.depth);
        const std::string read = p.bare ? "push.v $" + counter + "$ {self}\n" : "push.l.v $" + counter + "$\n";
        const std::string write = p.bare ? "pop.v.v $" + counter + "$ {self}\n" : Store(counter);
        std::string text = Num(0) + write + top + ": " + read + Num(n) + "set.v.v {lt}\nbf " + out + "\n";
        const int statements = 1 + m_in.Pick(inner.large ? 3 : 4);
        for (int j = 0; j < statements; ++j) text += Statement(inner);
        return text + read + Num(1) + "add.v.v\n" + write + "b " + top + "\n" + out + ": " + Num(0) + "popz.v\n";
    }

    std::string WithTarget(const std::string& target, const std::string& body)
    {
        const std::string head = Label(), foot = Label();
        return target + "pushenv " + foot + "\n" + head + ": " + body + foot + ": popenv " + head + "\n";
    }

    // with (an instance, an object or all) { statements, calls }.
    std::string With(const Block& b)
    {
        static const char* const targets[] = {"push.i 100002\n", "push.i 100004\n", "push.i.e 0\n", "push.i.e 1\n",
                                              "push.i.e -3\n", "push.i 100001\n"};
        Block inner = b;
        inner.depth++;
        inner.counts = false;
        inner.weight = b.weight * kMostVisited;
        std::string body;
        const int statements = 1 + m_in.Pick(3);
        for (int j = 0; j < statements; ++j) body += Statement(inner);
        return WithTarget(targets[m_in.Pick(6)], body);
    }

    // try { callee() } catch (e) { fold e }: the callee may throw.
    std::string TryCall(const Block& b)
    {
        const int count = static_cast<int>(m_plans.size());
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        if (b.script + 1 >= count) return Fold(p, Operand(b));
        const int callee = b.script + 1 + m_in.Pick(count - b.script - 1);
        const ScriptPlan& c = m_plans[static_cast<size_t>(callee)];
        if (!SpendCall(b, callee, c.throws || c.fails ? kThrowCost : 0)) return Fold(p, Operand(b));
        Block inner = b;
        inner.counts = false;
        return Caught(b, Fold(p, Arguments(inner, c) + CallScript(c.name, c.argc)), c.fails);
    }

    // try { body } catch (e) { ... }: with `fails`, body's error is a
    // callee's own and its call stack and text are folded.
    std::string Caught(const Block& b, const std::string& body, bool fails = false)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string caught = Label(), after = Label();
        // The caught value (a number thrown, or an error's struct) is kept
        // but not folded: an error's text names frames and lines. The error
        // of a callee that fails is its own: its call stack (the frames the
        // error saw) and its text with the "called from" lines are folded.
        const std::string e = "e" + std::to_string(b.script);
        std::string keep = p.bare ? "popz.v\n" : Store(e);
        if (fails && !p.bare) {
            keep += Fold(p, "push.l.v $" + e + "$\npush.v $stacktrace$ {scope=-9}\n" + CallText("array_length", 1));
            keep += Fold(p, "push.l.v $" + e + "$\npush.v $longMessage$ {scope=-9}\n" + CallText("string_length", 1));
        }
        const std::string unhook = CallText("@@try_unhook@@", 0) + "popz.v\n";
        return "push.i.e -1\nconv.i.v\npush.i " + caught + "\nconv.i.v\n" + CallText("@@try_hook@@", 2) + "popz.v\n" + body +
               unhook + "b " + after + "\n" + caught + ": " + keep + unhook + Fold(p, Num(7)) +
               CallText("@@finish_catch@@", 0) + "popz.v\n" + after + ": " + Num(0) + "popz.v\n";
    }

    // A variable of self removed and set again by the built-ins (its cell
    // goes), or set by name.
    std::string SelfRemoveAndSet(const Block& b)
    {
        const std::string s = SelfName();
        // The value is read first: it may be the variable removed.
        const std::string value = Operand(b);
        const std::string set = Str(s) + SelfId() + CallText("variable_instance_set", 3) + "popz.v\n";
        if (m_in.Chance(4)) return value + set;
        return value + Str(s) + SelfId() + CallText("variable_struct_remove", 2) + "popz.v\n" + set;
    }

    // An instance made (and set up) here, its variables used, and destroyed
    // here or (a few) left for the rest of the program's with blocks.
    std::string Instances(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        if (p.bare || m_made + b.weight > kMostInstancesMade) return SelfUpdate(b);
        m_made += b.weight;
        const std::string x = "n" + std::to_string(b.script);
        std::string text = "push.i.e " + std::to_string(m_in.Pick(2)) + "\nconv.i.v\n" + Num(0) + Num(0) + Num(0) +
                           CallText("instance_create_depth", 4) + Store(x);
        text += WithTarget("push.l.v $" + x + "$\nconv.v.i\n", CallScript("ginit", 0) + "popz.v\n" + SelfUpdate(b));
        // Only the entry's own straight code leaves one: the with blocks visit a few more at most.
        const bool left = b.script == 0 && b.weight == 1 && m_in.Chance(3);
        if (!left) text += "push.l.v $" + x + "$\n" + CallText("instance_destroy", 1) + "popz.v\n";
        return text;
    }

    // --- Object conversions, left catch blocks, arrays after a Create, method chains -----

    std::string RareShape(const Block& b)
    {
        switch (m_in.Pick(5)) {
        case 0: return ObjectConversion(b);
        case 1: return LeftCatch(b);
        case 2: return Finally(b);
        case 3: return ArrayAfterCreate(b);
        default: return MethodChain(b);
        }
    }

    // An object value converted to a number or read as an element's index:
    // an instance is its id; a struct or a method is refused (caught).
    std::string ObjectConversion(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string method = "push.i " + std::to_string(m_options.scriptIdBase + kArrayScript) + "\nconv.i.v\n" +
                                   kSelfIdText + CallText("method", 2);
        const std::string objects[] = {CallText("@@This@@", 0), kHeldText, method};
        const std::string object = objects[m_in.Pick(3)];
        static const char* const conversions[] = {"conv.v.i\nconv.i.v\n", "conv.v.d\nconv.d.v\n", "conv.v.l\nconv.l.v\n",
                                                  "conv.v.b\nconv.b.v\n"};
        std::string value;
        switch (m_in.Pick(3)) {
        case 0: value = object + conversions[m_in.Pick(4)]; break;
        case 1: value = object + Num(100001) + "set.v.v {eq}\nconv.b.v\n"; break;
        default: {
            const std::string x = "x" + std::to_string(b.script);
            value = Num(1) + Num(2) + CallText("@@NewVXLArray@@", 2) + Store(x) + object + "conv.v.i\npush.v $" + x +
                    "$ {local, indexed}\n";
            if (p.bare) value = object + "conv.v.i\nconv.i.v\n";
            break;
        }
        }
        return Caught(b, Fold(p, value));
    }

    // try { throw } catch { ... } left before its finish: by a return (half
    // the times: when the hash is odd; only outside with and try blocks, as
    // compiled code leaves a with block before it returns), by a branch out
    // of the block, or by an exit (gxc's); a finally block follows, which
    // must not throw the handled exception again.
    std::string LeftCatch(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string caught = Label(), out = Label();
        const std::string hook = "push.i.e -1\nconv.i.v\npush.i " + caught + "\nconv.i.v\n" + CallText("@@try_hook@@", 2) + "popz.v\n";
        const std::string throwIt = Num(b.script * 100 + 9) + CallText("@@throw@@", 1) + "popz.v\n";
        // As compiled code does, the catch block leaves its try block first.
        const std::string unhook = CallText("@@try_unhook@@", 0) + "popz.v\n";
        std::string text;
        switch (m_in.Pick(3)) {
        case 0:
            if (b.script > 0 && b.counts) {
                const std::string odd = HashValue(p) + Num(2) + "mod.v.v\n" + Num(1) + "set.v.v {eq}\nbf " + out + "\n";
                text = hook + odd + throwIt + "b " + out + "\n" + caught + ": popz.v\n" + unhook + HashValue(p) + "ret.v\n" +
                       out + ": " + unhook;
                break;
            }
            [[fallthrough]];
        case 1:
            text = hook + throwIt + unhook + "b " + out + "\n" + caught + ": popz.v\n" + unhook + "b " + out + "\n" + out + ": " +
                   Num(0) + "popz.v\n";
            break;
        default: text = CallScript("gxc", 0) + "popz.v\n"; break;
        }
        return text + Finally(b);
    }

    // try { fold } finally { fold }.
    std::string Finally(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        const std::string finally = Label(), common = Label();
        const std::string unhook = CallText("@@try_unhook@@", 0) + "popz.v\n";
        return "push.i " + finally + "\nconv.i.v\npush.i.e -1\nconv.i.v\n" + CallText("@@try_hook@@", 2) + "popz.v\n" +
               Fold(p, Operand(b)) + unhook + Num(0) + "b " + common + "\n" + finally + ": " + unhook + common +
               ": popz.v\n" + Fold(p, Num(m_in.Pick(9))) + CallText("@@finish_finally@@", 0) + "popz.v\n";
    }

    // An instance made (its Create event runs), then arrays made at once:
    // ha = [..], hb = ha, with (the instance) ha[1] = v copies the array
    // (it is the running code's, not the new instance's), hb keeps its element.
    std::string ArrayAfterCreate(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        if (p.bare || m_made + b.weight > kMostInstancesMade) return SelfUpdate(b);
        m_made += b.weight;
        const std::string k = std::to_string(b.script), x = "n" + k, ha = "ha" + k, hb = "hb" + k;
        Block inner = b;
        inner.counts = false;
        std::string text = "push.i.e 1\nconv.i.v\n" + Num(0) + Num(0) + Num(0) + CallText("instance_create_depth", 4) + Store(x);
        text += Operand(b) + Operand(b) + CallText("@@NewVXLArray@@", 2) + Store(ha) + "push.l.v $" + ha + "$\n" + Store(hb);
        text += WithTarget("push.l.v $" + x + "$\nconv.v.i\n", CallScript("ginit", 0) + "popz.v\n" + Operand(inner) + StoreElement(ha, 1));
        text += Fold(p, ElementOf(hb, 1)) + Fold(p, ElementOf(ha, 1));
        return text + "push.l.v $" + x + "$\n" + CallText("instance_destroy", 1) + "popz.v\n";
    }

    // A method bound to self's held struct (light method frame), calling a
    // script by name (light frame), which calls the struct's method value
    // bound to an instance (light method frame), whose leaf reads the call
    // stack: the light frames are completed with a by-name frame outside a
    // method's, and the by-name caller then reads a member of its self.
    std::string MethodChain(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        if (p.bare || !Spend(b.weight * kChainCost * 3)) return SelfUpdate(b);
        static const char* const targets[] = {"push.i 100002\nconv.i.v\n", "push.i 100004\nconv.i.v\n", kSelfIdText};
        const auto bind = [&](const char* to, int script) {
            return "push.i " + std::to_string(m_options.scriptIdBase + script) + "\nconv.i.v\n" + to + CallText("method", 2);
        };
        const std::string local = "mc" + std::to_string(b.script);
        std::string text = bind(targets[m_in.Pick(3)], kChainLeaf) + kHeldText + "pop.v.v $mv$ {scope=-9}\n" +
                           bind(kHeldText, kChainMethod) + Store(local);
        for (int r = 2 + m_in.Pick(2); r > 0; --r) {
            const char* selfValue = m_in.Chance(4) ? kSelfIdText : kHeldText;
            text += Fold(p, Operand(b) + selfValue + "push.l.v $" + local + "$\ncall.v {argc=1}\n");
        }
        return text;
    }

    // gml(x) (a method bound to an instance: reads the call stack and a
    // variable of self), gmv(x) (self a struct: calls its method value mv),
    // gmn(x) (a method bound to a struct: calls gmv by name, then reads a
    // member of self) and gxc() (its catch block exits).
    std::vector<Script> HelperScripts()
    {
        const std::string mod = "push.d " + std::string(kHashModulus) + "\nconv.d.v\nmod.v.v\n";
        const std::string x = "push.v $argument0$ {argument}\n";
        const std::string leaf = x + Num(7) + "mul.v.v\n" + Store("q") + "push.l.v $q$\n" + CallText("debug_get_callstack", 0) +
                                 CallText("array_length", 1) + "add.v.v\npush.v $" + m_self[0] + "$ {self}\nadd.v.v\n" + mod +
                                 "ret.v\n";
        const std::string byName = x + kSelfIdText + "push.v $mv$ {self}\ncall.v {argc=1}\nret.v\n";
        const std::string method = x + CallScript("gmv", 1) + Store("r") + "push.l.v $r$\n" + Num(3) +
                                   "mul.v.v\npush.v $b$ {self}\nadd.v.v\n" + mod + "ret.v\n";
        const std::string caught = Label();
        const std::string exits = "push.i.e -1\nconv.i.v\npush.i " + caught + "\nconv.i.v\n" + CallText("@@try_hook@@", 2) +
                                  "popz.v\n" + Num(5) + CallText("@@throw@@", 1) + "popz.v\n" + Num(0) + "ret.v\n" + caught +
                                  ": popz.v\n" + CallText("@@try_unhook@@", 0) + "popz.v\nexit.i\n";
        return {{"gml", 1, leaf}, {"gmv", 1, byName}, {"gmn", 1, method}, {"gxc", 0, exits}};
    }

    // The hash returned plus or minus a number, or what an operation
    // computes of two: an arithmetic whose result the ret takes at once.
    std::string ArithmeticReturn(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        static const char* const ops[] = {"add", "sub", "mul"};
        const std::string value =
            m_in.Chance(4) ? Operand(b) : Mixed(b) + Whole(m_in.Pick(9) + 1) + ops[m_in.Pick(3)] + ".v.v\n";
        // What integers compute returned as it is, or with the hash.
        if (m_in.Chance(2)) return value + "ret.v\n";
        return HashValue(p) + value + ops[m_in.Pick(2)] + ".v.v\nret.v\n";
    }

    // A whole number made a value as a real, an int32 or an int64: integers
    // meet in integers, so a result taken at once may be either.
    std::string Whole(long k)
    {
        const std::string n = std::to_string(k);
        switch (m_in.Pick(3)) {
        case 0: return "push.i.e " + n + "\nconv.i.v\n";
        case 1: return "push.l " + n + "\nconv.l.v\n";
        default: return Num(k);
        }
    }

    // An operand, or a whole number of any kind (integers meet in integers).
    std::string Mixed(const Block& b) { return m_in.Chance(3) ? Whole(m_in.Pick(20) - 5) : Operand(b); }

    // --- Counted loops ---------------------------------------------------------------------

    // A number pushed as an item of one of the forms a compiler gives it (a
    // whole number may take any; another only a real's): its text, and the
    // type letter an operation declares for it ('v' when it is made a value).
    std::pair<std::string, char> NumberForm(double k)
    {
        const bool whole = k == static_cast<double>(static_cast<long>(k));
        const std::string text = whole ? std::to_string(static_cast<long>(k)) : std::to_string(k);
        switch (whole ? m_in.Pick(6) : 3 + m_in.Pick(2) * 2) {
        case 0: return {"push.i.e " + text + "\n", 'i'};
        case 1: return {"push.i " + text + "\n", 'i'};
        case 2: return {"push.l " + text + "\n", 'l'};
        case 3: return {"push.d " + text + "\n", 'd'};
        case 4: return {"push.i.e " + text + "\nconv.i.v\n", 'v'};
        default: return {"push.d " + text + "\nconv.d.v\n", 'v'};
        }
    }

    // The test of a counted loop: goes to `to` when `read` cmp `limit` is
    // `onTrue`; the limit (of type letter t) pushed first or after the read.
    static std::string CountedTest(const std::string& read, const std::pair<std::string, char>& limit, int cmp,
                                   bool onTrue, bool left, const std::string& to)
    {
        static const char* const cmps[] = {"lt", "le", "eq", "ne", "ge", "gt"};
        static const char* const turned[] = {"gt", "ge", "eq", "ne", "le", "lt"};
        const std::string t(1, limit.second);
        const std::string test = left ? limit.first + read + "set.v." + t + " {" + turned[cmp] + "}\n"
                                      : read + limit.first + "set." + t + ".v {" + cmps[cmp] + "}\n";
        return test + (onTrue ? "bt " : "bf ") + to + "\n";
    }

    // for (q = a; q cmp limit; q += c) { ... } in the shapes a compiler
    // emits: every comparison (the loop goes up or down), the test at the
    // top or the bottom and left by bf or bt, the limit a constant of any
    // form, a local, a variable of self or an argument (an int32, int64 or
    // real), the counter a local or a variable of self (the program's,
    // folded at its end) kept a real, made an int32 by its store or an
    // int64. The body may change the counter or the limit (CountedChange).
    // A guard ends the loop after its planned iterations and a few more,
    // whatever the body did.
    std::string CountedLoop(const Block& b)
    {
        const ScriptPlan& p = m_plans[static_cast<size_t>(b.script)];
        Block inner = b;
        inner.depth++;
        inner.large = m_in.Chance(2);
        const int n = inner.large ? kPumpingIterations + m_in.Pick(100) : m_in.Pick(kFewIterations + 1);
        inner.weight = b.weight * (n + kCountedSlack);
        if (!Spend(inner.weight * 6)) return SelfUpdate(b);
        const std::string d = std::to_string(b.depth);
        // The counter, and the guard (not the program's: never folded).
        const bool selfCounter = p.bare || m_in.Chance(3);
        const std::string q = selfCounter ? SelfName() : "c" + d;
        Counter counter;
        counter.read = selfCounter ? "push.v $" + q + "$ {self}\n"
                       : m_in.Chance(4) ? "push.v $" + q + "$ {local}\n" : "push.l.v $" + q + "$\n";
        counter.store = selfCounter ? "$" + q + "$ {self}\n" : "$" + q + "$ {local}\n";
        const std::string guard = "$cw" + d + (p.bare ? "$ {self}\n" : "$ {local}\n");
        // The way it counts: by what, from where, to what.
        static const double kSteps[] = {1, 2, 0.5};
        static const double kStarts[] = {0, 3, -2};
        const double c = kSteps[m_in.Pick(3)], a = kStarts[m_in.Pick(3)];
        const int cmp = m_in.Pick(6);  // lt, le, eq, ne, ge, gt (ge and gt go down)
        const bool down = cmp >= 4;
        const double first = cmp == 4 ? a + (n - 1) * c : cmp == 5 ? a + n * c : a;
        const double last = cmp == 0 || cmp == 3 ? a + n * c : cmp == 1 ? a + (n - 1) * c : cmp == 2 && n == 0 ? a + c : a;
        // Its kind: a real, a real made an int32 by each store, or an int64
        // (typed int64 steps keep it one).
        const int kind = c == 0.5 ? 0 : m_in.Pick(3);
        // The limit: a constant, or a variable set here (as a typed store
        // makes the constant's item: an int64 stays one).
        std::pair<std::string, char> limit;
        std::string text;
        const int limitPlace = m_in.Pick(p.argc > 0 ? 4 : 3);
        if (limitPlace == 0) {
            limit = NumberForm(last);
        } else if (limitPlace < 3) {
            // Another than the counter (the program has two or more): the
            // next one where the pick is it, as picks repeat once the input runs out.
            const int names = static_cast<int>(m_self.size()) - 1;  // as SelfName picks
            int at = m_in.Pick(names);
            if (m_self[static_cast<size_t>(at)] == q) at = (at + 1) % names;
            const std::string s = m_self[static_cast<size_t>(at)];
            counter.limitStore = limitPlace == 1 && !p.bare ? "$n" + d + "$ {local}\n" : "$" + s + "$ {self}\n";
            counter.limitRead = limitPlace == 1 && !p.bare ? "push.l.v $n" + d + "$\n" : "push.v $" + s + "$ {self}\n";
            limit = {counter.limitRead, 'v'};
            const auto value = NumberForm(last);
            text += value.first + "pop.v." + value.second + " " + counter.limitStore;
        } else {
            limit = {"push.v $argument0$ {argument}\n", 'v'};  // whatever the caller gave
        }
        inner.counts = b.counts && n > 0 && limitPlace != 3;
        text += kind == 2 ? "push.l " + std::to_string(static_cast<long>(first)) + "\npop.v.l " + counter.store
                          : "push.d " + std::to_string(first) + "\nconv.d.v\npop.v.v " + counter.store;
        text += Num(0) + "pop.v.v " + guard;
        // The step: by a constant of any form, on either side of an add.
        std::string step;
        if (kind == 2) {
            step = counter.read + "push.l " + std::to_string(static_cast<long>(c)) + "\n" + (down ? "sub" : "add") + ".l.v\n";
        } else {
            const auto k = NumberForm(c);
            const std::string t(1, k.second);
            step = !down && m_in.Chance(3) ? k.first + counter.read + "add.v." + t + "\n"
                                           : counter.read + k.first + (down ? "sub." : "add.") + t + ".v\n";
        }
        step += kind == 1 ? "conv.v.i\npop.v.i " + counter.store : "pop.v.v " + counter.store;
        // The body, after the guard.
        const std::string out = Label();
        std::string body = "push.v " + guard + Num(1) + "add.v.v\npop.v.v " + guard + "push.v " + guard +
                           Num(n + kCountedSlack) + "set.v.v {gt}\nbt " + out + "\n";
        for (int j = m_in.Pick(inner.large ? 3 : 4); j > 0; --j) body += Statement(inner);
        body += CountedChange(inner, &counter);
        // The test, at the top or the bottom, left by bf or bt (on the opposite comparison).
        static const int kNegated[] = {4, 5, 3, 2, 0, 1};
        const bool bt = m_in.Chance(4), left = m_in.Chance(4);
        const int shown = bt ? kNegated[cmp] : cmp;
        if (m_in.Chance(4)) {
            const std::string top = Label();
            text += top + ": " + CountedTest(counter.read, limit, shown, bt, left, out) + body + step + "b " + top + "\n";
        } else {
            const std::string head = Label(), test = Label();
            text += "b " + test + "\n" + head + ": " + body + step + test + ": " +
                    CountedTest(counter.read, limit, shown, !bt, left, head);
        }
        text += out + ": " + Num(0) + "popz.v\n";
        if (counter.string) {
            // The step met a string: its error is caught, and the counter a number again.
            text = Caught(b, text) + Num(0) + "pop.v.v " + counter.store;
        }
        // A local counter's last value (self's are folded at the program's end).
        return selfCounter ? text : text + Fold(p, counter.read);
    }

    // A counted loop's counter and its limit's variable (none for a constant).
    struct Counter {
        std::string read, store;
        std::string limitRead, limitStore;
        bool string = false;  // the body makes it a string
    };

    // What the body of a counted loop may do to its counter or limit: step
    // it once more, make it an int64 or (its store) an int32, move the limit,
    // step the counter in a with block (of self, or of every instance) or in
    // a try block that throws, call scripts (which may change variables of
    // self), or make the counter a string (the loop's step then raises).
    // Thousands of runs take only the cheap ones.
    std::string CountedChange(const Block& b, Counter* counter)
    {
        const std::string skip = counter->read + Num(m_in.Pick(3) + 1) + "add.v.v\npop.v.v " + counter->store;
        switch (m_in.Pick(b.large ? 5 : 10)) {
        case 0: return skip;
        case 1: return "push.l " + std::to_string(m_in.Pick(5)) + "\npop.v.l " + counter->store;
        case 2: return counter->read + Num(1) + "sub.v.v\nconv.v.i\npop.v.i " + counter->store;
        case 3:
            if (counter->limitStore.empty()) return skip;
            return counter->limitRead + Num(1) + (m_in.Chance(4) ? "add.v.v\n" : "sub.v.v\n") + "pop.v.v " + counter->limitStore;
        case 5: return WithTarget(m_in.Chance(4) ? "push.i.e -1\n" : "push.i.e -3\n", skip);
        case 6:
            if (!Spend(b.weight * kThrowCost)) return skip;
            return Caught(b, skip + Num(3) + CallText("@@throw@@", 1) + "popz.v\n");
        case 7: return CallStatement(b);
        case 8:
            counter->string = true;
            return Str("x") + "pop.v.v " + counter->store;
        default: return "";
        }
    }

    std::string Label() { return "q" + std::to_string(m_label++); }
    // The built-ins and intrinsics keep their names; scripts take the prefix.
    std::string CallScript(const std::string& name, int argc) const { return CallText(m_options.callPrefix + name, argc); }

    Bytes m_in;
    Options m_options;
    std::vector<std::string> m_self;
    std::vector<ScriptPlan> m_plans;
    std::set<std::string> m_assigned;
    std::set<std::string> m_objectsSet;
    std::set<std::string> m_nested;  // array locals whose element kNestedAt surely holds an array
    int m_label = 0;
    double m_spent = 0;            // statements the script being written runs
    std::vector<double> m_cost;    // statements each script written runs
    double m_made = 0;             // instances the script being written makes
    std::vector<double> m_madeBy;  // instances each script written makes
};

}  // namespace

Program Generate(const uint8_t* data, size_t size, const Options& options)
{
    return Generator(data, size, options).Write();
}

}  // namespace vmgen
