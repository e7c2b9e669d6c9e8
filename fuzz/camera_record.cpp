// Saved-game bytes as one camera record: the walk and the reader must agree
// on whether it is whole and where it ends, and a camera read back writes a
// record that reads back to the same bytes. Seeds: fuzz/corpus/camera_record
// (real records; the layer tests check they still walk whole).
#include "RecordFuzz.h"

#include "layers/Camera.h"

namespace {

bool Read(CCamera& camera, IBuffer* buffer) { return camera.ReadFromBuffer(buffer); }

std::unique_ptr<IBuffer> Written(CCamera& camera)
{
    auto out = std::make_unique<IBuffer>(16, BUFFER_GROW, 1);
    camera.WriteToBuffer(out.get());
    out->m_position = 0;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CCamera cameras[3];
    RecordFuzz_Run<CCamera>(data, size, CCamera::SkipRecord, Read, Written, cameras);
    return 0;
}
