// The part_type_* built-ins: each reads the type (raising when it names
// nothing) and sets fields of it; the setters then act only on a type that
// exists.
#include "particles/ParticleBuiltins.h"

#include "particles/ParticleArgs.h"
#include "particles/ParticleType.h"

#include "vm/ArgGetters.h"
#include "vm/FunctionTable.h"
#include "vm/RefKind.h"

namespace {

// The type of argument 0, or null (after the error) when it names none.
CParticleType* TypeOf(const RValue* args) { return ParticleType_Get(ParticleArg_Type(args, 0)); }

// Floats from argument 1 on into the named fields.
template <float CParticleType::*... Fields>
void F_Floats(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (!t) return;
    // The comma fold runs left to right, so i hands out the arguments in the order the template
    // lists the fields: for part_type_scale argument 1 goes to xscale and argument 2 to yscale.
    int32_t i = 1;
    ((t->*Fields = QZGF(args, i++)), ...);
}

template <int32_t CParticleType::*... Fields>
void F_Ints(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (!t) return;
    int32_t i = 1;
    ((t->*Fields = QZGI32(args, i++)), ...);
}

// A colour mode with its first `count` colour parameters.
template <int32_t Mode, int32_t Count>
void F_Colour(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (!t) return;
    t->color_mode = Mode;
    // Argument 0 is the type, hence k + 1. Entries from Count on keep their old values:
    // part_type_colour1 after part_type_colour3 changes color[0] and leaves color[1] and color[2]
    // as they were.
    for (int32_t k = 0; k < Count; ++k) t->color[k] = QZGI32(args, k + 1);
}

void F_Create(RValue& result, CInstance*, CInstance*, int32_t, RValue*)
{
    ParticleResult_Ref(result, REFKIND_PARTICLE_TYPE, ParticleType_Create());
}

void F_Destroy(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    const int32_t index = ParticleArg_Type(args, 0);
    // Only a negative index stops here; one from 0 up that names no type is ignored by both calls
    // below.
    if (index < 0) return;
    ParticleType_Reset(index);
    ParticleType_Destroy(index);
}

void F_Exists(RValue& result, CInstance*, CInstance*, int32_t, RValue* args)
{
    // Goes through ParticleArg_Names and not ParticleArg_Type, because a missing type is an
    // ordinary answer here, 0, and not an error.
    RValue_SetReal(&result, ParticleArg_Names(args, 0, REFKIND_PARTICLE_TYPE, ParticleType_Exists) ? 1 : 0);
}

// Through ParticleType_Reset the index and serial survive, and so does the blend flag: an additive
// type stays additive until part_type_blend changes it.
void F_Clear(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { ParticleType_Reset(ParticleArg_Type(args, 0)); }

void F_Shape(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (!t) return;
    t->shape = QZGI32(args, 1);
    // A set sprite wins over the built-in shape, so it is dropped here or the new shape would not
    // show.
    t->sprite = -1;
}

void F_Sprite(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    // Read ahead of the null test, so the sprite argument is evaluated even when the type does not
    // exist.
    const int32_t sprite = ParticleArg_Sprite(args, 1);
    if (!t) return;
    t->sprite = sprite;
    t->animate = QZGB(args, 2);
    t->stretch = QZGB(args, 3);
    t->random = QZGB(args, 4);
}

// Sets both axes alike, unlike the _x and _y built-ins. All four values are read before the setter
// gets to ignore an index that names no type.
void F_Size(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleType_SetSize(ParticleArg_Type(args, 0), QZGF(args, 1), QZGF(args, 2), QZGF(args, 3), QZGF(args, 4));
}

void F_Orientation(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    ParticleType_SetOrientation(ParticleArg_Type(args, 0), QZGF(args, 1), QZGF(args, 2), QZGF(args, 3),
                                QZGF(args, 4), QZGB(args, 5));
}

// Number then type, for step and death.
template <int32_t CParticleType::*Number, int32_t CParticleType::*Type>
void F_Spawn(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (!t) return;
    // A negative number is stored as it is: SpawnCount later takes -4 as one particle with a
    // chance of 1 in 4.
    t->*Number = QZGI32(args, 1);
    t->*Type = QZGRef(args, 2, REFKIND_PARTICLE_TYPE, false);
}

void F_Alpha1(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (t) t->alpha1 = t->alpha2 = t->alpha3 = QZGF(args, 1);
}

void F_Alpha2(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (!t) return;
    t->alpha1 = QZGF(args, 1);
    t->alpha3 = QZGF(args, 2);
    // LifeAlpha blends through three points, so the middle one is set to the average to keep the
    // fade straight: 1 and 0 give 0.5 at half the life.
    t->alpha2 = (t->alpha1 + t->alpha3) * 0.5f;
}

void F_Blend(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (t) t->additive = QZGB(args, 1);
}

void F_Subimage(RValue&, CInstance*, CInstance*, int32_t, RValue* args)
{
    CParticleType* t = TypeOf(args);
    if (t) t->frame = QZGI32(args, 1);
}

using T = CParticleType;

struct TypeFunctionEntry {
    const char* name;
    ParticleBuiltin* handler;
    int32_t argc;
};

// The argument counts include the type, so an F_Floats entry with n fields has n + 1:
// part_type_gravity lists two fields and 3 arguments. The handlers read fixed positions without
// looking at the count they are passed, so a changed field list needs its count changed too.
constexpr TypeFunctionEntry kTypeFunctions[] = {
    {"part_type_create", F_Create, 0},
    {"part_type_destroy", F_Destroy, 1},
    {"part_type_exists", F_Exists, 1},
    {"part_type_clear", F_Clear, 1},
    {"part_type_shape", F_Shape, 2},
    {"part_type_sprite", F_Sprite, 5},
    {"part_type_subimage", F_Subimage, 2},
    {"part_type_size", F_Size, 5},
    {"part_type_size_x", F_Floats<&T::size_xmin, &T::size_xmax, &T::size_xincr, &T::size_xwiggle>, 5},
    {"part_type_size_y", F_Floats<&T::size_ymin, &T::size_ymax, &T::size_yincr, &T::size_ywiggle>, 5},
    {"part_type_scale", F_Floats<&T::xscale, &T::yscale>, 3},
    {"part_type_life", F_Ints<&T::life_min, &T::life_max>, 3},
    {"part_type_step", F_Spawn<&T::step_number, &T::step_type>, 3},
    {"part_type_death", F_Spawn<&T::death_number, &T::death_type>, 3},
    {"part_type_speed", F_Floats<&T::speed_min, &T::speed_max, &T::speed_incr, &T::speed_wiggle>, 5},
    {"part_type_direction", F_Floats<&T::dir_min, &T::dir_max, &T::dir_incr, &T::dir_wiggle>, 5},
    {"part_type_orientation", F_Orientation, 6},
    {"part_type_gravity", F_Floats<&T::grav_amount, &T::grav_dir>, 3},
    {"part_type_colour_mix", F_Colour<PARTICLE_COLOUR_MIX, 2>, 3},
    {"part_type_color_mix", F_Colour<PARTICLE_COLOUR_MIX, 2>, 3},
    {"part_type_colour_rgb", F_Colour<PARTICLE_COLOUR_RGB, 6>, 7},
    {"part_type_color_rgb", F_Colour<PARTICLE_COLOUR_RGB, 6>, 7},
    {"part_type_colour_hsv", F_Colour<PARTICLE_COLOUR_HSV, 6>, 7},
    {"part_type_color_hsv", F_Colour<PARTICLE_COLOUR_HSV, 6>, 7},
    {"part_type_colour1", F_Colour<PARTICLE_COLOUR_ONE, 1>, 2},
    {"part_type_color1", F_Colour<PARTICLE_COLOUR_ONE, 1>, 2},
    {"part_type_colour2", F_Colour<PARTICLE_COLOUR_TWO, 2>, 3},
    {"part_type_color2", F_Colour<PARTICLE_COLOUR_TWO, 2>, 3},
    {"part_type_colour3", F_Colour<PARTICLE_COLOUR_THREE, 3>, 4},
    {"part_type_color3", F_Colour<PARTICLE_COLOUR_THREE, 3>, 4},
    {"part_type_alpha1", F_Alpha1, 2},
    {"part_type_alpha2", F_Alpha2, 3},
    {"part_type_alpha3", F_Floats<&T::alpha1, &T::alpha2, &T::alpha3>, 4},
    {"part_type_blend", F_Blend, 2},
};

}  // namespace

void ParticleType_RegisterFunctions()
{
    for (const TypeFunctionEntry& e : kTypeFunctions) Function_Add(e.name, e.handler, e.argc);
}
