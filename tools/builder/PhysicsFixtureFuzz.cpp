/*
 * Decodes a byte string into a series of fixtures and feeds them to one physics world. Each round
 * reads a shape, points and materials, tries to turn them into a body, deletes the fixture and
 * steps the world. The world is shared by the rounds, so earlier bodies are still simulated beside
 * later ones. The global error suppression is switched on for the run and put back afterwards.
 */
#include "builder/PhysicsFixtureFuzz.h"

#include "core/Error.h"
#include "physics/PhysicsFixture.h"
#include "physics/PhysicsWorld.h"
#include "physics/engine/Body.h"

#include <limits>

using namespace physics;

namespace {

class FixtureFuzzBytes {
public:
    FixtureFuzzBytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    // Past the end this returns 0, so a fixture cut short is still completed; Length() then picks
    // case 0 and gives NaN.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Mostly modest lengths, sometimes the values that break arithmetic.
    float Length()
    {
        switch (Byte() % 16) {
        case 0: return std::numeric_limits<float>::quiet_NaN();
        case 1: return std::numeric_limits<float>::infinity();
        case 2: return -std::numeric_limits<float>::infinity();
        case 3: return 3.0e38f;
        case 4: return 0.0f;
        case 5: return 1.0e-30f;
        // A second byte gives -8 to 7.9375 in steps of 1/16: 160 becomes 2.
        default: return (static_cast<float>(Byte()) - 128.0f) / 16.0f;
        }
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void Shape(CPhysicsFixture* f, FixtureFuzzBytes* in)
{
    switch (in->Byte() % 5) {
    case 0: f->SetCircleShape(in->Length()); break;
    case 1: f->SetBoxShape(in->Length(), in->Length()); break;
    case 2: f->SetEdgeShape(in->Length(), in->Length(), in->Length(), in->Length()); break;
    case 3: f->SetPolygonShape(); break;
    default: f->SetChainShape(in->Byte() & 1); break;
    }
}

void Points(CPhysicsFixture* f, FixtureFuzzBytes* in)
{
    // At most 39 points, offered to shapes of any kind. A repeat before the first fresh point adds
    // the origin.
    const int32_t n = in->Byte() % 40;
    float x = 0, y = 0;
    for (int32_t k = 0; k < n && !in->Empty(); ++k) {
        // Repeat the last point now and then.
        if (in->Byte() % 4) {
            x = in->Length();
            y = in->Length();
        }
        f->AddPoint(x, y);
    }
}

}  // namespace

int32_t PhysicsFixtureFuzz_Run(const uint8_t* data, size_t size)
{
    const bool suppressed = g_ErrorState.suppressed;
    g_ErrorState.suppressed = true;
    FixtureFuzzBytes in(data, size);
    CPhysicsWorld world(0.1f, 60);
    int32_t bodies = 0;
    // Shape() takes at least one byte per round, so the loop ends.
    while (!in.Empty()) {
        CPhysicsFixture* f = PhysicsFixture_Create();
        Shape(f, &in);
        Points(f, &in);
        // The points are the target; the materials stay ordinary.
        f->definition.density = static_cast<float>(in.Byte()) / 64.0f;
        f->definition.friction = static_cast<float>(in.Byte()) / 64.0f;
        if (f->Shape() && f->BuildShape("fuzz")) {
            b2BodyDef def;
            def.type = static_cast<b2BodyType>(in.Byte() % 3);
            def.position = {static_cast<float>(in.Byte()), static_cast<float>(in.Byte())};
            b2Body* body = world.engine()->CreateBody(&def);
            ++bodies;
            if (body && body->CreateFixture(&f->definition)) body->ResetMassData();
        }
        // Box2D's CreateFixture clones the shape, so the fixture can go before the world steps.
        PhysicsFixture_Delete(f->id);
        world.Update(60, false);
    }
    g_ErrorState.suppressed = suppressed;
    return bodies;
}
