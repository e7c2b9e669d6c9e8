// The fixture an object type's physics properties describe.
#pragma once

class CInstance;
struct CRoom;

// Binds the object type's shape to the instance when the type uses physics,
// the instance has a sprite and the room has a physics world.
void Physics_CreateInstanceFixture(CInstance* instance, CRoom* room);
