// The engine headers the scene runner needs on our side (the peer program
// brings the reference library's instead).
#pragma once

#include "physics/engine/Body.h"
#include "physics/engine/CircleShape.h"
#include "physics/engine/DistanceJoint.h"
#include "physics/engine/FrictionJoint.h"
#include "physics/engine/GearJoint.h"
#include "physics/engine/PolygonShape.h"
#include "physics/engine/PrismaticJoint.h"
#include "physics/engine/PulleyJoint.h"
#include "physics/engine/RevoluteJoint.h"
#include "physics/engine/RopeJoint.h"
#include "physics/engine/WeldJoint.h"
#include "physics/engine/WheelJoint.h"
#include "physics/engine/World.h"
