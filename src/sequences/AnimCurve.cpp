// Curves, channels and points: their script properties, the channel's
// sample cache with its staleness rules, and the global curve list.
#include "sequences/AnimCurve.h"

#include "core/Error.h"
#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "core/GarbageCollector.h"
#include "core/ScriptString.h"
#include "core/VariableNames.h"
#include "sequences/RootedSlots.h"
#include "sequences/SequenceProperties.h"
#include "startup/AssetRegistry.h"
#include "startup/BuiltinRegistry.h"
#include "startup/ChunkLoop.h"
#include "startup/Program.h"
#include "startup/WadFile.h"
#include "vm/ArgGetters.h"
#include "vm/Conversions.h"
#include "vm/RefKind.h"
#include "vm/ValueMakers.h"

#include <iterator>

namespace {

// One prototype slot per class, passed by address to InitNativeClass. InitClass reads a null slot
// as the sign that the property names of that class still have to be registered.
CScriptObject* g_pointPrototype = nullptr;
CScriptObject* g_channelPrototype = nullptr;
CScriptObject* g_curvePrototype = nullptr;

template <class T>
T* Self(CInstance* self)
{
    // Nothing is checked here: an accessor is only valid on an object of the class whose property
    // table lists it.
    return reinterpret_cast<T*>(self);
}

template <class T, size_t N>
void InitClass(T* object, CScriptObject** prototype, const char* className, const char* prototypeName,
               const NativePropertyDef (&properties)[N])
{
    // The prototype stores its properties under their variable ids.
    if (!*prototype)
        for (const NativePropertyDef& p : properties) Variable_GetOrCreateId(p.name);
    object->InitNativeClass(prototype, className, prototypeName, properties, static_cast<int32_t>(N));
}

// --- CurvePoint -----------------------------------------------------------------------------

template <float CurvePoint::*Field>
void GetPointField(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_Unindexed(Property_Index(argc, args, 0))) RValue_SetReal(result, Self<CurvePoint>(self)->*Field);
}

// A setter gets the new value in args[0] and a possible array index in args[1], while a getter has
// its index in args[0]. That is why the two pass a different position to Property_Index.
template <float CurvePoint::*Field>
void SetPointField(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (!Property_Unindexed(Property_Index(argc, args, 1))) return;
    CurvePoint* p = Self<CurvePoint>(self);
    p->*Field = static_cast<float>(RValue_ToReal(args[0]));
    // A point has no link back to its channel. The new change id is the only trace of the edit,
    // and the channel finds it when IsCacheStale next walks its points.
    p->MarkChanged();
}

const NativePropertyDef kPointProperties[] = {
    {"posx", GetPointField<&CurvePoint::posx>, SetPointField<&CurvePoint::posx>},
    {"value", GetPointField<&CurvePoint::value>, SetPointField<&CurvePoint::value>},
};

// --- Names ----------------------------------------------------------------------------------

void GetName(const std::string& name, bool named, RValue* result, int32_t argc, RValue** args)
{
    if (Property_Unindexed(Property_Index(argc, args, 0))) RValue_InitString(result, named ? name.c_str() : nullptr);
}

// False for an indexed access.
bool SetName(std::string* name, bool* named, int32_t argc, RValue** args)
{
    if (!Property_Unindexed(Property_Index(argc, args, 1))) return false;
    // A null text makes the object unnamed, which is kept apart from a name that is the empty
    // string: GetName hands out null for the first and "" for the second.
    const char* text = QZGS(args[0], 0);
    *named = text != nullptr;
    *name = text ? text : "";
    return true;
}

// --- AnimationCurveChannel ------------------------------------------------------------------

// The new change id that property writes take.
void Renew(SequenceObject* object) { object->changeId = g_SequenceChangeCounter++; }

void GetChannelName(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const auto* c = Self<AnimationCurveChannel>(self);
    GetName(c->name, c->named, result, argc, args);
}

void SetChannelName(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    auto* c = Self<AnimationCurveChannel>(self);
    if (!SetName(&c->name, &c->named, argc, args)) return;
    // Point edits not yet sampled must be taken in before Renew. Renew lifts the channel's id
    // above those of the points, after which their edits would no longer count as newer and the
    // old samples would stay.
    if (c->IsCacheStale()) c->RebuildCache();
    Renew(c);
}

template <int32_t AnimationCurveChannel::*Field>
void GetChannelInt(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    if (Property_Unindexed(Property_Index(argc, args, 0)))
        RValue_SetReal(result, Self<AnimationCurveChannel>(self)->*Field);
}

template <int32_t AnimationCurveChannel::*Field>
void SetChannelInt(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    if (!Property_Unindexed(Property_Index(argc, args, 1))) return;
    auto* c = Self<AnimationCurveChannel>(self);
    c->*Field = RValue_ToInt32(args[0]);
    // Emptying the cache forces the next read to resample whatever the change ids say, so the
    // Renew that follows cannot hide the change.
    c->cache.clear();
    Renew(c);
}

void GetPoints(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const auto& points = Self<AnimationCurveChannel>(self)->points;
    // The cast passes the CurvePoint pointers on as base pointers without adjusting them, so
    // CScriptObject has to sit at the very start of CurvePoint. The channel list of a curve relies
    // on the same layout.
    Property_GetObjects(result, reinterpret_cast<CScriptObject* const*>(points.data()),
                        static_cast<int32_t>(points.size()), Property_Index(argc, args, 0));
}

void SetPoints(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    // The objects are collected in a local list first, so a refused value leaves the channel's
    // points, cache and change id as they were.
    std::vector<CScriptObject*> taken;
    if (!Property_TakeObjects(args[0], Property_Index(argc, args, 1), OBJECT_KIND_ANIMCURVE_POINT, "points", "a point",
                              &taken))
        return;
    auto* c = Self<AnimationCurveChannel>(self);
    std::vector<CurvePoint*> points;
    for (CScriptObject* o : taken) points.push_back(static_cast<CurvePoint*>(o));
    c->SetPoints(std::move(points));
    c->cache.clear();
    Renew(c);
}

const NativePropertyDef kChannelProperties[] = {
    {"name", GetChannelName, SetChannelName},
    {"type", GetChannelInt<&AnimationCurveChannel::type>, SetChannelInt<&AnimationCurveChannel::type>},
    {"iterations", GetChannelInt<&AnimationCurveChannel::iterations>, SetChannelInt<&AnimationCurveChannel::iterations>},
    {"points", GetPoints, SetPoints},
};

// --- AnimationCurve -------------------------------------------------------------------------

void GetCurveName(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const auto* c = Self<AnimationCurve>(self);
    GetName(c->name, c->named, result, argc, args);
}

void SetCurveName(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    auto* c = Self<AnimationCurve>(self);
    if (!SetName(&c->name, &c->named, argc, args)) return;
    // Same order as for a channel's name: newer channels are taken in first, because Renew then
    // moves the curve's id past theirs.
    c->RefreshIfStale(c->changeId);
    Renew(c);
}

void GetChannels(CInstance* self, CInstance*, RValue* result, int32_t argc, RValue** args)
{
    const auto& channels = Self<AnimationCurve>(self)->channels;
    Property_GetObjects(result, reinterpret_cast<CScriptObject* const*>(channels.data()),
                        static_cast<int32_t>(channels.size()), Property_Index(argc, args, 0));
}

void SetChannels(CInstance* self, CInstance*, RValue*, int32_t argc, RValue** args)
{
    std::vector<CScriptObject*> taken;
    if (!Property_TakeObjects(args[0], Property_Index(argc, args, 1), OBJECT_KIND_ANIMCURVE_CHANNEL, "channels",
                              "an animation curve channel", &taken))
        return;
    auto* c = Self<AnimationCurve>(self);
    std::vector<AnimationCurveChannel*> channels;
    for (CScriptObject* o : taken) channels.push_back(static_cast<AnimationCurveChannel*>(o));
    c->SetChannels(std::move(channels));
    c->RefreshIfStale(c->changeId);
    Renew(c);
}

const NativePropertyDef kCurveProperties[] = {
    {"name", GetCurveName, SetCurveName},
    {"channels", GetChannels, SetChannels},
};

// --- The list -------------------------------------------------------------------------------

RootedSlots<AnimationCurve> g_curves;

}  // namespace

CurvePoint::CurvePoint() : SequenceObject(OBJECT_KIND_ANIMCURVE_POINT)
{
    InitClass(this, &g_pointPrototype, "CurvePoint", "CurvePointPrototype", kPointProperties);
}

AnimationCurveChannel::AnimationCurveChannel() : SequenceObject(OBJECT_KIND_ANIMCURVE_CHANNEL)
{
    InitClass(this, &g_channelPrototype, "AnimationCurveChannel", "AnimationCurveChannelPrototype", kChannelProperties);
}

bool AnimationCurveChannel::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    // The points are only queued here, and only when the base class call returned true. This is
    // what keeps points alive that no script variable holds any more.
    for (CurvePoint* p : points) GC_AddToGrayList(p, false);
    return true;
}

void AnimationCurveChannel::Refresh()
{
    // One newer point is enough to stop the search, since RebuildCache samples all the points
    // again and takes over their highest change id.
    for (CurvePoint* p : points)
        if (p->RefreshIfStale(changeId)) return RebuildCache();
}

// True is reported only once per counter value when a point has changed, because the stamp is
// moved on either way. A caller that gets true must therefore rebuild at once; a second call could
// answer false with the old samples still in place.
bool AnimationCurveChannel::IsCacheStale()
{
    if (cache.empty()) return true;
    // The counter grows with each Renew of any object. With the stamp and the counter both at 57
    // nothing has been renewed since the last test, and the walk over the points is skipped.
    if (refreshStamp >= g_SequenceChangeCounter) return false;
    bool stale = false;
    for (CurvePoint* p : points)
        if (p->RefreshIfStale(changeId)) {
            stale = true;
            break;
        }
    refreshStamp = g_SequenceChangeCounter;
    return stale;
}

void AnimationCurveChannel::RebuildCache()
{
    Curve_Sample(type, iterations, points, &cache);
    // Raises the channel to the newest point it has sampled, so that the same edits are not found
    // again. With the channel at 12 and points at 9, 15 and 14 it ends at 15.
    for (const CurvePoint* p : points) changeId = std::max(changeId, p->changeId);
}

// The reference points at the channel's own cache, so its contents last only until the next
// rebuild or property write that clears it.
const std::vector<CurveSample>& AnimationCurveChannel::Samples()
{
    if (IsCacheStale()) {
        RebuildCache();
        // A fresh change id: any point edited from now on counts as newer.
        MarkChanged();
    }
    return cache;
}

float AnimationCurveChannel::Evaluate(double at)
{
    const std::vector<CurveSample>& s = Samples();
    if (s.empty()) return 0;
    // The search below reads s[mid + 1] and so needs at least two samples.
    if (s.size() == 1) return s[0].y;
    const float x = static_cast<float>(at < 0 ? 0 : at > 1 ? 1 : at);
    // Halves the range until mid meets lo, which needs samples in ascending x. With x at 0, 0.25,
    // 0.5, 0.75, 1 and a position of 0.6, mid goes 2, 3, 2 and the pair is samples 2 and 3. If
    // their y are 10 and 20, the result is 0.4 * 10 + 10 = 14. As lo stays below hi, mid + 1 is
    // always a valid index, even at position 1.
    size_t lo = 0, hi = s.size() - 1, mid = hi / 2;
    while (mid != lo) {
        (s[mid].x <= x ? lo : hi) = mid;
        mid = (lo + hi) / 2;
    }
    const CurveSample& a = s[mid];
    const CurveSample& b = s[mid + 1];
    // Two samples can share an x, as in 0, 1, 1 read at position 1, where the pair is the last
    // two. The test avoids a division by zero and gives the earlier one's y.
    return a.x == b.x ? a.y : (x - a.x) / (b.x - a.x) * (b.y - a.y) + a.y;
}

// Replaces the list and reports each new reference to the collector, but leaves the cache alone:
// the caller has to clear it, as the script property does.
void AnimationCurveChannel::SetPoints(std::vector<CurvePoint*> newPoints)
{
    points = std::move(newPoints);
    for (CurvePoint* p : points) GC_WriteBarrier(this, p);
}

AnimationCurve::AnimationCurve() : SequenceObject(OBJECT_KIND_ANIMCURVE)
{
    InitClass(this, &g_curvePrototype, "AnimationCurve", "AnimationCurvePrototype", kCurveProperties);
}

bool AnimationCurve::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    for (AnimationCurveChannel* c : channels)
        if (c) GC_AddToGrayList(c, false);
    return true;
}

void AnimationCurve::Refresh()
{
    // The starting id is kept apart because changeId rises inside the loop. From 10, with channels
    // at 15 and 12, comparing against the raised 15 would pass over the second channel.
    const int32_t since = changeId;
    for (AnimationCurveChannel* c : channels)
        if (c && c->RefreshIfStale(since)) changeId = std::max(changeId, c->changeId);
}

void AnimationCurve::FreeContents(bool keepSmallMap)
{
    // Leaves the list before the contents go, so that no slot keeps pointing at a freed curve. A
    // curve destroyed by script was unlisted earlier and comes through here again, so removal has
    // to accept an unlisted curve.
    AnimCurve_Remove(this);
    SequenceObject::FreeContents(keepSmallMap);
}

void AnimationCurve::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    AnimCurve_Remove(this);
    SequenceObject::FreeContentsDeferred(keepSmallMap, list);
}

void AnimationCurve::SetChannels(std::vector<AnimationCurveChannel*> newChannels)
{
    channels = std::move(newChannels);
    for (AnimationCurveChannel* c : channels) GC_WriteBarrier(this, c);
}

int32_t AnimationCurve::ChannelIndex(const char* channelName) const
{
    // Null and unnamed channels are skipped. An unnamed one also stores "", so without the named
    // test a search for "" would find it. Of several channels with one name the lowest index wins.
    for (size_t i = 0; i < channels.size(); ++i)
        if (channels[i] && channels[i]->named && channels[i]->name == channelName) return static_cast<int32_t>(i);
    return -1;
}

AnimationCurve* AnimCurve_Create()
{
    auto* curve = new AnimationCurve();
    curve->index = g_curves.Add(curve);
    return curve;
}

void AnimCurve_Remove(AnimationCurve* curve) { g_curves.Remove(curve, curve->index); }

void AnimCurve_FreeAll() { g_curves.Clear(); }

AnimationCurve* AnimCurve_Get(int32_t index) { return g_curves.Get(index); }

int32_t AnimCurve_Capacity() { return g_curves.Capacity(); }

// Callers must test for null: a struct of another class gives it, and so does an index within the
// capacity whose slot is empty.
AnimationCurve* AnimCurve_FromArgument(const RValue* args, int32_t index)
{
    if (RValue_GetKind(args + index) == RV_OBJECT)
        return static_cast<AnimationCurve*>(SequenceObject_FromValue(args + index, OBJECT_KIND_ANIMCURVE));
    const int32_t ref = QZGRefChecked(args, index, REFKIND_ANIMCURVE, AnimCurve_Capacity(), nullptr, false, false);
    return AnimCurve_Get(ref);
}

namespace {

// The text belongs to the curve and is good only until the curve is renamed or freed.
const char* CurveName(int32_t index)
{
    const AnimationCurve* curve = AnimCurve_Get(index);
    return curve && curve->named ? curve->name.c_str() : nullptr;
}

bool CurveExists(int32_t index) { return AnimCurve_Get(index) != nullptr; }

void FreeCurves()
{
    AnimCurve_FreeAll();
    Asset_NamesChanged(ASSET_ANIMCURVE);
}

}  // namespace

void AnimCurves_Install()
{
    Load_SetChunkOwner(Wad_Tag("ACRV"), [](const WadChunk& chunk) {
        const bool ok = ACRV_Load(chunk);
        // Reported on failure too, since the entries before the damaged one have already put their
        // curves in the list.
        Asset_NamesChanged(ASSET_ANIMCURVE);
        return ok;
    });
    AssetTable* table = Asset_Table(ASSET_ANIMCURVE);
    // The count is the number of slots, not of curves, so whoever walks the table has to ask
    // exists for each index.
    table->count = AnimCurve_Capacity;
    table->name = CurveName;
    table->exists = CurveExists;
    Builtins_AddRegistrar(BUILTINS_RESOURCE, AnimCurve_RegisterFunctions);
    Program_Steps().freeGame.Add(FreeCurves);
}
