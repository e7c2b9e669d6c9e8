/*
 * Implements the effect structs that scripts create and put into bus slots. kClasses describes
 * each type's parameters, and that one table drives the script properties, the defaults and the
 * clamping. Create fills a struct through SetParameter, which clamps and passes the value to
 * Store; Store keeps it and forwards it to the library effects listed in m_handles. Those are made
 * by CreateLibraryEffect and given back by ReleaseLibraryEffect or the destructor. An EQ also owns
 * eight band structs, ordinary effects with parameters and handles of their own.
 */
#include "audio/AudioEffectStruct.h"

#include "audio/Audio.h"
#include "audio/SoundPlay.h"
#include "audio/lib/AudioBusApi.h"
#include "audio/lib/AudioEffect.h"
#include "audio/lib/QZAL.h"
#include "core/GCObjects.h"
#include "core/GCOwnerStack.h"
#include "core/ObjectOps.h"
#include "core/VariableNames.h"
#include "vm/Conversions.h"

#include <cfloat>
#include <cmath>
#include <iterator>

namespace {

constexpr double kMax = DBL_MAX;
constexpr AudioParamRow kBypass = {"bypass", 0, 1, 0, true};

struct EffectClass {
    const char* className;
    const char* prototypeName;
    // Sized for the largest class, the compressor with its seven rows; rowCount tells how many are
    // filled. A row's position is also its index in m_values and in the library's parameters.
    AudioParamRow rows[7];
    int32_t rowCount;
};

// Index = effect type.
const EffectClass kClasses[AudioEffectStruct::kTypes] = {
    {"BitcrusherEffect", "BitcrusherEffectPrototype",
     {kBypass, {"gain", 0, kMax, 1, false}, {"factor", 1, 100, 20, true}, {"resolution", 2, 16, 8, true},
      {"mix", 0, 1, 0.8, false}},
     5},
    {"DelayEffect", "DelayEffectPrototype",
     {kBypass, {"time", 0, 5, 0.2, false}, {"feedback", 0, 1, 0.5, false}, {"mix", 0, 1, 0.35, false}},
     4},
    {"GainEffect", "GainEffectPrototype", {kBypass, {"gain", 0, kMax, 0.5, false}}, 2},
    {"HPF2Effect", "HPF2EffectPrototype", {kBypass, {"cutoff", 10, 21600, 1500, false}, {"q", 1, 100, 1.5, false}},
     3},
    {"LPF2Effect", "LPF2EffectPrototype", {kBypass, {"cutoff", 10, 21600, 500, false}, {"q", 1, 100, 1.5, false}},
     3},
    {"Reverb1Effect", "Reverb1EffectPrototype",
     {kBypass, {"size", 0, 1, 0.7, false}, {"damp", 0, 1, 0.1, false}, {"mix", 0, 1, 0.35, false}},
     4},
    {"TremoloEffect", "TremoloEffectPrototype",
     {kBypass, {"rate", 0, 20, 5, false}, {"intensity", 0, 1, 1, false}, {"offset", 0, 1, 0, false},
      {"shape", 0, 4, 0, true}},
     5},
    {"PeakEQEffect", "PeakEQEffectPrototype",
     {kBypass, {"freq", 10, 21600, 1500, false}, {"q", 1, 100, 1, false}, {"gain", 0.000001, kMax, 0.01, false}},
     4},
    {"HiShelfEffect", "HiShelfEffectPrototype",
     {kBypass, {"freq", 10, 21600, 5000, false}, {"q", 1, 100, 1, false}, {"gain", 0.000001, kMax, 0.01, false}},
     4},
    {"LoShelfEffect", "LoShelfEffectPrototype",
     {kBypass, {"freq", 10, 21600, 500, false}, {"q", 1, 100, 1, false}, {"gain", 0.000001, kMax, 0.01, false}},
     4},
    {"EQEffect", "EQEffectPrototype", {kBypass}, 1},
    {"CompressorEffect", "CompressorEffectPrototype",
     {kBypass, {"ingain", 0, kMax, 1, false}, {"threshold", 0.001, 1, 0.125, false}, {"ratio", 1, kMax, 4, false},
      {"attack", 0.001, 0.1, 0.05, false}, {"release", 0.01, 1, 0.25, false}, {"outgain", 0, kMax, 1, false}},
     7},
};

// The EQ's bands in order: their type and their defaults when the EQ was
// made without params (row 1 frequency; the gain in dB, or the q of the
// two cuts).
struct EQBand {
    const char* name;
    int32_t type;
    double frequency;
    double decibels;  // NaN: the band is a cut and takes q = 1 instead
};
const EQBand kEQBands[AudioEffectStruct::kBands] = {
    {"locut", AudioEffect_HPF2, 10, NAN},       {"loshelf", AudioEffect_LoShelf, 200, 12},
    {"eq1", AudioEffect_PeakEQ, 500, -24},      {"eq2", AudioEffect_PeakEQ, 1000, 0},
    {"eq3", AudioEffect_PeakEQ, 2000, 0},       {"eq4", AudioEffect_PeakEQ, 3000, 0},
    {"hishelf", AudioEffect_HiShelf, 5000, 18}, {"hicut", AudioEffect_LPF2, 21600, NAN},
};

// The types whose row 1 is a frequency; SetParameter limits that row by the output's rate instead
// of the table's maximum.
bool IsFilter(int32_t type)
{
    return type == AudioEffect_HPF2 || type == AudioEffect_LPF2 || type == AudioEffect_PeakEQ ||
           type == AudioEffect_HiShelf || type == AudioEffect_LoShelf;
}

AudioEffectStruct* EffectSelf(CInstance* self) { return reinterpret_cast<AudioEffectStruct*>(self); }

double ToNumber(const RValue* v) { return RValue_GetKind(v) == RV_NUMBER ? v->real : RValue_ToReal(v); }

void GetType(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    result->kind = RV_INT32;
    result->flags = 0;
    result->i64 = EffectSelf(self)->GetType();
}

void GetEffectBypass(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    result->kind = RV_BOOL;
    result->flags = 0;
    result->real = EffectSelf(self)->GetValue(0) != 0.0 ? 1.0 : 0.0;
}

void SetEffectBypass(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    EffectSelf(self)->SetParameter(0, RValue_ToBool(args[0]) ? 1.0 : 0.0);
}

template <int Row>
void GetParam(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    RValue_SetReal(result, EffectSelf(self)->GetValue(Row));
}

// Script values reach the library in single precision.
template <int Row>
void SetParam(CInstance* self, CInstance*, RValue*, int32_t, RValue** args)
{
    // A script's 0.1 is therefore kept as about 0.10000000149 and reads back that way.
    EffectSelf(self)->SetParameter(Row, static_cast<float>(ToNumber(args[0])));
}

template <int Index>
void GetBand(CInstance* self, CInstance*, RValue* result, int32_t, RValue**)
{
    // Bands have no setter, so a script cannot replace one, but it can change the parameters of
    // the struct returned here.
    AudioEffectStruct* band = EffectSelf(self)->Band(Index);
    if (!band) return RValue_SetUndefined(result);
    result->obj = band;
    result->flags = 0;
    result->kind = RV_OBJECT;
}

// Indexed by parameter row. A handler is not told which row it serves, so each row gets its own
// instance; row 0 has separate handlers because it is a boolean.
constexpr NativeHandler kGetters[] = {GetEffectBypass, GetParam<1>, GetParam<2>, GetParam<3>,
                                      GetParam<4>, GetParam<5>, GetParam<6>};
constexpr NativeHandler kSetters[] = {SetEffectBypass, SetParam<1>, SetParam<2>, SetParam<3>,
                                      SetParam<4>, SetParam<5>, SetParam<6>};
constexpr NativeHandler kBandGetters[] = {GetBand<0>, GetBand<1>, GetBand<2>, GetBand<3>,
                                          GetBand<4>, GetBand<5>, GetBand<6>, GetBand<7>};

// "type", then a member per parameter row (the EQ's bands after bypass).
struct PropertyTable {
    // Room for type, seven parameters and eight bands. No class fills it: the compressor uses 1 +
    // 7 = 8 rows and the EQ 1 + 1 + 8 = 10.
    NativePropertyDef rows[1 + 7 + AudioEffectStruct::kBands];
    int32_t count = 0;
};

PropertyTable MakeProperties(int32_t type)
{
    PropertyTable table;
    table.rows[table.count++] = {"type", GetType, nullptr};
    const EffectClass& c = kClasses[type];
    // Getter, setter and table row share the index, so a parameter added to kClasses becomes a
    // script member without further code, as long as handlers exist for its row.
    for (int32_t row = 0; row < c.rowCount; ++row) table.rows[table.count++] = {c.rows[row].name, kGetters[row], kSetters[row]};
    if (type == AudioEffect_EQ)
        for (int32_t b = 0; b < AudioEffectStruct::kBands; ++b)
            table.rows[table.count++] = {kEQBands[b].name, kBandGetters[b], nullptr};
    return table;
}

const PropertyTable& Properties(int32_t type)
{
    // Built for all types on first use and kept for the rest of the run, so references to a table
    // stay valid.
    static const auto tables = [] {
        std::vector<PropertyTable> all;
        for (int32_t t = 0; t < AudioEffectStruct::kTypes; ++t) all.push_back(MakeProperties(t));
        return all;
    }();
    return tables[type];
}

CScriptObject* g_prototypes[AudioEffectStruct::kTypes] = {};

// A member of params as a number in single precision, or the default.
float ReadCreateParam(CScriptObject* params, const char* name, double fallback)
{
    if (!params || !Object_HasProperty(params, name)) return static_cast<float>(fallback);
    RValue v;
    RValue_SetUndefined(&v);
    Object_FindProperty(params, &v, name);
    // The number is taken out before the value that holds it is freed.
    const double number = ToNumber(&v);
    RValue_Free(&v);
    return static_cast<float>(number);
}

// The params of a band: the EQ's member of that name when it is a struct.
CScriptObject* BandParams(CScriptObject* params, const char* name)
{
    if (!params || !Object_HasProperty(params, name)) return nullptr;
    RValue v;
    RValue_SetUndefined(&v);
    Object_FindProperty(params, &v, name);
    // A member of another kind, such as a number, counts as no params for the band, which then
    // gets the EQ's own settings.
    CScriptObject* band = RValue_GetKind(&v) == RV_OBJECT ? v.obj : nullptr;
    RValue_Free(&v);
    return band;
}

// The cutoff ceiling of the filters: 0.45 x the output's rate.
double CutoffCeiling()
{
    // Stays at 48000 if the query does not write a rate, giving a ceiling of 21600, the same as
    // the table's maximum. At 44100 the ceiling is 19845.
    int32_t rate = 48000;
    Audio_CheckResult(QZAL_DeviceGetSampleRate(&rate));
    return rate * 0.45;
}

}  // namespace

double AudioParam_Clamp(const AudioParamRow& row, double value)
{
    // For a row of 1 to 100 that is integral, 150 gives 100, 7.9 gives 7 and 0.2 gives 1. NaN
    // fails both comparisons and ends at the minimum. Flooring last cannot drop below the minimum,
    // since the integral rows have whole minimums.
    double v = value > row.maximum ? row.maximum : value;
    v = v > row.minimum ? v : row.minimum;
    return row.integral ? std::floor(v) : v;
}

const AudioParamRow* AudioEffectStruct_Params(int32_t type, int32_t* count)
{
    // The count is left untouched when the type is refused, so callers must test the pointer
    // first.
    if (type < 0 || type >= AudioEffectStruct::kTypes) return nullptr;
    *count = kClasses[type].rowCount;
    return kClasses[type].rows;
}

// Type must already be in range, as it indexes the tables at once. The values start at zero and
// the vector keeps its size from here on; Create puts the real defaults in.
AudioEffectStruct::AudioEffectStruct(int32_t type)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_AUDIO_EFFECT), m_type(type), m_values(kClasses[type].rowCount)
{
    const PropertyTable& properties = Properties(type);
    // The prototype stores its properties under their variable ids.
    if (!g_prototypes[type])
        for (int32_t i = 0; i < properties.count; ++i) Variable_GetOrCreateId(properties.rows[i].name);
    InitNativeClass(&g_prototypes[type], kClasses[type].className, kClasses[type].prototypeName, properties.rows,
                    properties.count);
}

AudioEffectStruct* AudioEffectStruct::Create(int32_t type, CScriptObject* params)
{
    if (type < 0 || type >= kTypes) return nullptr;
    auto* effect = new AudioEffectStruct(type);
    // An EQ has only bypass as a parameter of its own; its other settings live in the bands.
    if (type == AudioEffect_EQ) {
        effect->InitEQ(params);
        return effect;
    }
    const EffectClass& c = kClasses[type];
    for (int32_t row = 0; row < c.rowCount; ++row)
        effect->SetParameter(row, ReadCreateParam(params, c.rows[row].name, c.rows[row].defaultValue));
    return effect;
}

void AudioEffectStruct::InitEQ(CScriptObject* params)
{
    SetParameter(0, ReadCreateParam(params, "bypass", 0));
    for (int32_t b = 0; b < kBands; ++b) {
        const EQBand& band = kEQBands[b];
        CScriptObject* own = BandParams(params, band.name);
        // Goes one level deep only, because no band is itself an EQ. Without its own params the
        // band first gets its type's defaults, which the lines below then replace in part.
        m_bands[b] = Create(band.type, own);
        GC_WriteBarrier(this, m_bands[b]);
        // A band described by the script keeps what Create read, with its type's defaults for
        // missing members.
        if (own) continue;
        // Without any params the EQ starts tilted; with params the gains
        // are flat.
        m_bands[b]->SetParameter(1, band.frequency);
        // Row 2 is q and row 3 the gain. The cuts have no row 3 and get q 1 in place of their
        // type's 1.5; the other bands keep the q of 1 from their type.
        if (std::isnan(band.decibels)) m_bands[b]->SetParameter(2, 1.0);
        else m_bands[b]->SetParameter(3, Audio_DbToLin(params ? 0.0 : band.decibels));
    }
}

AudioEffectStruct::~AudioEffectStruct()
{
    // Collected after the library stopped (or without one), there is
    // nothing left to release.
    if (Audio_State() != Initialised) return;
    for (const int32_t handle : m_handles) QZAL_EffectRelease(handle);
}

bool AudioEffectStruct::Mark(uint32_t* bitmap, int32_t bitCount)
{
    if (!CScriptObject::Mark(bitmap, bitCount)) return false;
    // The bands are held by plain pointers, so the collector learns of them only here. Types other
    // than the EQ have null entries.
    for (AudioEffectStruct* band : m_bands)
        if (band) GC_AddToGrayList(band, false);
    return true;
}

void AudioEffectStruct::FreeContents(bool keepSmallMap)
{
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void AudioEffectStruct::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

void AudioEffectStruct::Store(int32_t index, double value)
{
    // The index is not checked here; SetParameter has done that.
    m_values[index] = value;
    for (const int32_t handle : m_handles) QZAL_EffectSetParameter(handle, index, value);
}

void AudioEffectStruct::SetParameter(int32_t index, double value)
{
    // An unknown index is ignored without an error. The vector's size is the type's row count, so
    // an EQ accepts index 0 alone.
    if (index < 0 || index >= static_cast<int32_t>(m_values.size())) return;
    if (index == 1 && IsFilter(m_type)) {
        // The ceiling is asked for on each change, so it follows the device's current rate. At
        // 44100 a request for 21000 is stored as 19845, and one for 3, or NaN, as 10.
        const double ceiling = CutoffCeiling();
        const double v = value > ceiling ? ceiling : value;
        return Store(index, v > 10.0 ? v : 10.0);
    }
    Store(index, AudioParam_Clamp(kClasses[m_type].rows[index], value));
}

int32_t AudioEffectStruct::CreateLibraryEffect()
{
    int32_t handle = -1;
    // The values go over in row order. On failure nothing is listed, so later changes are not sent
    // to a handle that does not exist.
    if (Audio_CheckResult(QZAL_EffectCreate(m_type, m_values.data(), &handle)) != 0) return handle;
    // Being listed is what lets Store reach this effect and the destructor release it.
    m_handles.push_back(handle);
    if (m_type != AudioEffect_EQ) return handle;
    for (int32_t b = 0; b < kBands; ++b)
        if (m_bands[b]) QZAL_EffectSetSubEffect(handle, b, m_bands[b]->CreateLibraryEffect());
    return handle;
}

void AudioEffectStruct::ReleaseLibraryEffect(int32_t handle)
{
    // A struct in two slots may list {3, 9}; releasing 3 leaves 9 in place and still updated. A
    // handle that is not listed is ignored.
    for (auto it = m_handles.begin(); it != m_handles.end(); ++it)
        if (*it == handle) {
            QZAL_EffectRelease(handle);
            m_handles.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            return;
        }
}

AudioEffectStruct* Audio_EffectStructCreate(int32_t type, CScriptObject* params)
{
    // When the guard refuses, no struct is made and the caller gets null, the same answer as for
    // an unknown type.
    if (!AudioGuard("Audio_EffectStructCreate")) return nullptr;
    return AudioEffectStruct::Create(type, params);
}
