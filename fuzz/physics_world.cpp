// Bytes become a small world (bodies of every type with boxes and circles
// of any size, pose, speed and bullet flag, sensors and filters) stepped
// for a second of game time, with fixtures and bodies destroyed along the
// way. Nothing may crash, and every body must stay finite.
#include "physics/engine/Body.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/World.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace physics;

namespace {

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // A float in [low, high] from one byte.
    float In(float low, float high) { return low + (high - low) * static_cast<float>(Byte()) / 255.0f; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void AddFixture(b2Body* body, Bytes* in)
{
    b2PolygonShape box;
    b2CircleShape circle;
    b2FixtureDef def;
    if (in->Byte() & 1) {
        box.SetAsBox(in->In(0.01f, 5), in->In(0.01f, 5));
        def.shape = &box;
    } else {
        circle.m_radius = in->In(0.01f, 5);
        def.shape = &circle;
    }
    def.density = in->In(0, 5);
    def.friction = in->In(0, 1);
    def.restitution = in->In(0, 1.2f);
    const uint8_t flags = in->Byte();
    def.isSensor = (flags & 1) != 0;
    def.filter.groupIndex = static_cast<int16_t>((flags >> 1 & 3) - 1);
    def.filter.categoryBits = 1u << (flags >> 3 & 31);
    body->CreateFixture(&def);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    b2World world(b2Vec2(0, in.In(-20, 20)));
    std::vector<b2Body*> bodies;
    for (int i = 0; i < 24 && !in.Empty(); ++i) {
        b2BodyDef def;
        def.type = static_cast<b2BodyType>(in.Byte() % 3);
        def.position.Set(in.In(-20, 20), in.In(-20, 20));
        def.angle = in.In(-7, 7);
        def.linearVelocity.Set(in.In(-500, 500), in.In(-500, 500));
        def.angularVelocity = in.In(-300, 300);
        def.bullet = (in.Byte() & 1) != 0;
        b2Body* body = world.CreateBody(&def);
        const int fixtures = 1 + in.Byte() % 3;
        for (int f = 0; f < fixtures; ++f) AddFixture(body, &in);
        bodies.push_back(body);
    }
    for (int step = 0; step < 60; ++step) {
        world.Step(1.0f / 60.0f, 8, 3);
        const uint8_t action = in.Byte();
        if (bodies.empty() || action < 200) continue;
        const size_t pick = action % bodies.size();
        if (action & 1) {
            world.DestroyBody(bodies[pick]);
            bodies.erase(bodies.begin() + static_cast<long>(pick));
        } else {
            bodies[pick]->SetType(static_cast<b2BodyType>(action % 3));
        }
    }
    for (b2Body* body : bodies)
        if (!std::isfinite(body->GetPosition().x) || !std::isfinite(body->GetPosition().y)) __builtin_trap();
    return 0;
}
