/*
 * Builds slots, returns them to their setup pose and switches their attachments. Every switch goes
 * through Slot_SetAttachment, which decides whether deform values survive and stamps the
 * skeleton's time, so a slot needs its bone before its first pose.
 */
#include "skeleton/runtime/Skeleton.h"

Slot* Slot_Create(SlotData* data, Bone* bone)
{
    Slot* slot = SK_NEW(Slot);
    slot->data = data;
    slot->bone = bone;
    Color_Set(&slot->color, 1, 1, 1, 1);
    // Allocated before the setup pose is applied, which copies the dark colour only into existing
    // storage.
    if (data->darkColor) slot->darkColor = SK_NEW(Color);
    Slot_SetToSetupPose(slot);
    return slot;
}

void Slot_SetToSetupPose(Slot* slot)
{
    slot->color = slot->data->color;
    if (slot->darkColor) *slot->darkColor = *slot->data->darkColor;
    if (!slot->data->attachmentName) {
        Slot_SetAttachment(slot, nullptr);
        return;
    }
    // A fresh attachment: the deform values and the stamp start anew.
    slot->attachment = nullptr;
    Slot_SetAttachment(slot, Skeleton_GetAttachmentForSlotIndex(slot->bone->skeleton, slot->data->index,
                                                                slot->data->attachmentName));
}

bool Attachment_IsVertex(const Attachment* attachment)
{
    if (!attachment) return false;
    switch (attachment->type) {
    case ATTACHMENT_BOUNDING_BOX:
    case ATTACHMENT_MESH:
    case ATTACHMENT_PATH:
    case ATTACHMENT_CLIPPING:
        return true;
    default:
        return false;
    }
}

void Slot_SetAttachment(Slot* slot, Attachment* attachment)
{
    if (attachment == slot->attachment) return;
    // Vertex attachments sharing a deformAttachment can use the same deform values, so those are
    // kept. Both type checks must come before the casts.
    const bool sameDeform =
        Attachment_IsVertex(attachment) && Attachment_IsVertex(slot->attachment) &&
        reinterpret_cast<VertexAttachment*>(attachment)->deformAttachment ==
            reinterpret_cast<VertexAttachment*>(slot->attachment)->deformAttachment;
    if (!sameDeform) slot->deformCount = 0;
    slot->attachment = attachment;
    slot->attachmentTime = slot->bone->skeleton->time;
}
