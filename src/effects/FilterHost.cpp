/*
 * Builds the script object that stands for one filter: it resolves the shader's handles once, at
 * construction, and offers native methods that are called by name. HostMethod turns the calling
 * instance into a CFilterHost, drops the call when it is something else, and otherwise runs the
 * plain function given as its template argument. The step method keeps the clock that the pass
 * reads, while layer_begin and layer_end hand over to the FilterPass functions. Those share
 * tempSurface with the cleanup and room_end methods here, where -1 means no layer surface.
 */
#include "effects/FilterHost.h"

#include "core/ObjectOps.h"
#include "core/ScriptMethod.h"
#include "effects/EffectInfo.h"
#include "effects/FilterPass.h"
#include "gfx/Shader.h"
#include "gfx/Surface.h"
#include "gfx/VertexBatch.h"
#include "os/Clock.h"

namespace {

CScriptObject* g_filterHostPrototype = nullptr;

template <void (*Body)(CFilterHost*)>
void HostMethod(RValue&, CInstance* self, CInstance*, int32_t, RValue*)
{
    if (CFilterHost* host = FilterHost_From(InstanceAsObject(self))) Body(host);
}

void Step(CFilterHost* host)
{
    const int64_t now = os::Clock_Micros();
    // The first step only records the start, so elapsed stays 0 until the second: steps at
    // 5,000,000 and 5,016,000 give 0 and then 16,000 microseconds.
    if (host->startTime < 0) host->startTime = now;
    else host->elapsed = now - host->startTime;
}

// The layer's surface stays pooled; the host only forgets it.
void Forget(CFilterHost* host) { host->tempSurface = -1; }
void Nothing(CFilterHost*) {}

void HostRoomEnd(CFilterHost* host)
{
    const int32_t id = host->tempSurface;
    if (id != -1 && id != g_Surfaces.appSurface && GR_Surface_Exists(id)) {
        // Draws what is still batched before the surface it may use goes away.
        Graphics::Flush();
        GR_Surface_Destroy(id);
    }
    host->tempSurface = -1;
}

struct NativeMethod {
    const char* name;
    TRoutine handler;
    int32_t argc;
};

const NativeMethod kHostMethods[] = {
    {"cleanup", HostMethod<Forget>, 0},
    {"step", HostMethod<Step>, 0},
    {"layer_begin", HostMethod<FilterPass_LayerBegin>, 1},
    {"layer_end", HostMethod<FilterPass_LayerEnd>, 1},
    {"room_start", HostMethod<Nothing>, 0},
    {"room_end", HostMethod<HostRoomEnd>, 0},
    {"@@Dispose@@", HostMethod<Forget>, 0},
};

const char* const kUniformNames[FILTER_UNIFORM_COUNT] = {
    "vx_vTime", "vx_pTime", "vx_pSurfaceDimensions", "vx_pSurfaceTexelSize", "vx_pCamOffset", "vx_pPreMultiplyAlpha"};

}  // namespace

CFilterHost::CFilterHost(int32_t shaderSlot, EffectInfo* i)
    : CScriptObject(0, RV_UNSET, OBJECT_KIND_LAYER_EFFECT_HOST), shader(shaderSlot), info(i)
{
    InitNativeClass(&g_filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    if (IsExtensible())
        for (const NativeMethod& m : kHostMethods)
            AddObject(m.name, Function_MakeNative(m.handler, m.argc), RVF_ENUMERABLE | RVF_CONFIGURABLE | RVF_WRITABLE);
    for (int32_t u = 0; u < FILTER_UNIFORM_COUNT; ++u) uniforms[u] = Shader_GetUniform(shader, kUniformNames[u]);
    if (!info) return;
    // Each parameter adds one entry to all three vectors, -1 included, so index k means the same
    // parameter in each of them and in info->parameters.
    for (const EffectParameter& p : info->parameters) {
        const bool sampler = p.type == EFFECT_PARAM_SAMPLER;
        const char* name = p.name.c_str();
        parameterHandles.push_back(sampler ? Shader_GetSampler(shader, name) : Shader_GetUniform(shader, name));
        dimensionHandles.push_back(sampler ? Shader_GetUniform(shader, (p.name + "Dimensions").c_str()) : -1);
        texelSizeHandles.push_back(sampler ? Shader_GetUniform(shader, (p.name + "TexelSize").c_str()) : -1);
    }
}

void CFilterHost::FreeContents(bool keepSmallMap)
{
    DetachWeakRefs();
    ReleaseValues(keepSmallMap, nullptr);
    delete this;
}

void CFilterHost::FreeContentsDeferred(bool keepSmallMap, GCDeferredList* list)
{
    ReleaseValues(keepSmallMap, list);
    delete this;
}

CFilterHost* FilterHost_From(CScriptObject* object)
{
    if (!object || object->m_objectKind != OBJECT_KIND_LAYER_EFFECT_HOST) return nullptr;
    return static_cast<CFilterHost*>(object);
}
