// The shape images the program carries match their descriptions (checked
// on their alpha planes by tests/particles/shapes_check.py).
#include "particles/ParticleDraw.h"
#include "support/PythonCheck.h"

#include <filesystem>
#include <fstream>

namespace shape_image_test {

TEST(ParticleShapeImages, EachAlphaPlaneMatchesItsDescription)
{
    const std::string folder = PythonCheckFile("particle-shapes");
    std::filesystem::create_directories(folder);
    const ParticleShapeImage* images = ParticleShapes_Images();
    for (int32_t i = 0; i < 14; ++i) {
        ASSERT_EQ(images[i].size, 16 + 64 * 64 * 4) << i;
        std::ofstream(folder + "/shape" + std::to_string(i) + ".raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(images[i].data), images[i].size);
    }
    EXPECT_TRUE(PythonCheckPasses("tests/particles/shapes_check.py", folder, 14));
}

}  // namespace shape_image_test
