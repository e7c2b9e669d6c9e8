// The OpenGL 3.3 core back-end of the graphics device: the only code that
// calls GL. The engine side above it (src/gfx) keeps every record and rule;
// this layer turns them into GL objects. Main thread only.
#pragma once

#include <cstdint>

struct NativeTexture;
struct VertexFormat;

// --- Context -----------------------------------------------------------------------------
// Opens a 3.3 core context on the window (robust when the driver offers it)
// and logs the device lines. False when no context can be made.
bool GL_CreateContext(void* window);
void GL_DestroyContext();
bool GL_HasContext();
int32_t GL_MaxTextureSize();
// True when the driver reports a lost context since the last call.
bool GL_ResetHappened(uint32_t* status);
// Interval given to the driver only when it changes; failures are ignored.
void GL_SetSwapInterval(int32_t interval);
void GL_SwapWindow();
// Drawable size of the window (its default framebuffer).
void GL_DrawableSize(int32_t* width, int32_t* height);
// Reports the first pending GL error of a call (nothing when none).
void GL_CheckError(const char* call, const char* file, int32_t line);
#define GL_CHECK(call) GL_CheckError(call, __FILE__, __LINE__)

// Test hook: makes the next built-in program fail to compile.
void GL_BreakBuiltinSource(bool broken);

// --- Pipelines -----------------------------------------------------------------------------
void GL_CreateBuiltinShaders();
void GL_ReleaseBuiltinShaders();

// --- Game shader programs -----------------------------------------------------------------
// Compiles a GLSL pair (texts of the given lengths) and links it, binding
// each named attribute to its location first: 0 with *program set, -1 when
// the vertex stage does not compile, -2 when the fragment stage does not or
// the link fails. Build logs go to the debug console.
int32_t GL_BuildProgram(const char* vertex, int32_t vertexLength, const char* pixel, int32_t pixelLength,
                        const char* const* attributes, const int32_t* locations, int32_t count, uint32_t* program);
void GL_DeleteProgram(uint32_t program);
void GL_UseProgram(uint32_t program);
// -1 for a name the program does not use.
int32_t GL_UniformLocation(uint32_t program, const char* name);
void GL_SetSamplerUnit(uint32_t program, int32_t location, int32_t unit);
// Uploads a uniform from `size` bytes of its register-packed shadow.
void GL_UploadUniform(int32_t location, bool isFloat, int32_t columns, int32_t rows, int32_t elements,
                      const uint8_t* data, int32_t size);

// --- Textures and targets --------------------------------------------------------------------
// True when the format has a sampled device texture here.
bool GL_FormatHasDeviceFormat(int32_t format);
// Renderable and blendable as a colour target (probed once per context).
bool GL_FormatRenderable(int32_t format);
void GL_ProbeFormats();
// Test hook: the driver is taken to lack every block-compressed format.
void GL_HideCompressedFormats(bool hidden);
// A sampled texture with `levels` levels, level 0 from the pixels given
// (if any), the others filled by GL_UploadLevel. `decoded`: a
// block-compressed texture whose levels come as RGBA8 decoded on the CPU.
bool GL_CreateSampled(NativeTexture* texture, int32_t levels, const void* level0, bool decoded);
void GL_UploadLevel(NativeTexture* texture, int32_t level, int32_t width, int32_t height, const void* data,
                    int64_t bytes);
// A colour target (with its own depth when flagged), multisampled when
// samples is above 1 and the format allows it; the sample count used is
// stored in the texture.
bool GL_CreateTarget(NativeTexture* texture, int32_t samples);
bool GL_CreateDepthTexture(NativeTexture* texture, int32_t samples);
// The largest sample count (up to the one asked) a target of the format
// supports, with the stencil a target without depth gets.
int32_t GL_SupportedSamples(int32_t format, int32_t samples);
// Copies a multisampled target into its sampled texture when it was drawn to.
void GL_Resolve(NativeTexture* texture);
// After a draw or clear: the multisampled colour targets attached now need a resolve.
void GL_MarkTargetsDrawn();
bool GL_HasMips(const NativeTexture* texture);
void GL_ReleaseTexture(NativeTexture* texture);
// Level 0 from the CPU block, whole or a rectangle of it.
void GL_UploadTexture(NativeTexture* texture);
void GL_UploadRect(NativeTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, const void* rows,
                   int32_t rowPixels);
// Reads a rectangle of level 0 (inside the texture) as tightly packed rows
// from the image top. False when the format cannot be read back.
bool GL_ReadRect(NativeTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height, void* out);
// Depth words of a depth texture in the low-24-bit layout (stencil on top).
bool GL_ReadDepthWords(NativeTexture* texture, uint32_t* out);
void GL_WriteDepthWords(NativeTexture* texture, const uint32_t* words);
// Binds a texture's view (null: nothing) on a sampler stage.
void GL_BindTexture(int32_t stage, NativeTexture* texture);
uint32_t GL_TextureName(const NativeTexture* texture);
// Binds the four colour targets and the depth target; all null binds the
// window's own framebuffer.
void GL_BindTargets(NativeTexture* const colour[4], NativeTexture* depth);
// Clears the bound targets whole (no scissor, all channels).
void GL_ClearTargets(bool colour, const float rgba[4], bool depth, float depthValue, bool stencil, int32_t stencilValue);
// Drops the framebuffer object (device loss).
void GL_ReleaseTargets();
void GL_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GL_SetScissor(int32_t x, int32_t y, int32_t width, int32_t height);

// --- Vertex buffers and draws ----------------------------------------------------------------
uint32_t GL_CreateVertexBuffer(int32_t bytes);
void GL_DeleteVertexBuffer(uint32_t buffer);
// Writes vertices at offset; orphan starts the buffer afresh.
void GL_WriteVertices(uint32_t buffer, int32_t bytes, int32_t offset, int32_t count, const void* data, bool orphan);
// Draws with the built-in pipeline a stride picks; false without an input layout.
bool GL_DrawBuiltin(int32_t kind, int32_t count, int32_t offset, int32_t stride, uint32_t buffer);
// Draws a fixed layout with the applied game program; `prepare` makes it
// current with its uniforms (false: no program, nothing drawn).
bool GL_DrawWithProgram(int32_t kind, int32_t count, int32_t offset, int32_t stride, uint32_t buffer,
                        bool (*prepare)());
void GL_ReleaseVertexArrays();
// A buffer made once from the bytes given (frozen vertex buffers).
uint32_t GL_CreateStaticVertexBuffer(int32_t bytes, const void* data);
// Draws vertices of a vertex format (offset in bytes) through the applied
// game shader, or the batch's pipeline that suits the format. False when
// the program reads an input the format lacks (reported once per layout).
bool GL_DrawFormat(int32_t kind, int32_t count, int32_t offset, const VertexFormat& format, uint32_t buffer);
// Input layouts: those of a deleted format or program, those pointing
// into a deleted buffer, and all of them (device loss).
void GL_ForgetInputLayouts(int32_t layout);
void GL_ForgetProgramLayouts(uint32_t program);
void GL_ForgetLayoutBuffer(uint32_t buffer);
void GL_ReleaseInputLayouts();

// --- Device state ---------------------------------------------------------------------------
void StateManager_ApplyState(bool builtinShaders);
int32_t StateManager_ApplySamplers();
void StateManager_Release();
// GL's colour mask was changed behind the state words (clears).
void StateManager_ForgetColourMask();
struct GLStateStats {
    int64_t blendCalls = 0;  // blend state calls GL was given
};
extern GLStateStats g_GLStateStats;

// The refresh rate of the window's display (60 when it does not tell).
float GL_RefreshRate();
