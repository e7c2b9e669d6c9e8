// Makes attachments for the skeleton JSON reader. The atlas loader binds
// region and mesh attachments to atlas regions; a failure leaves its message
// in error1 and error2 and returns none.
#pragma once

#include "skeleton/runtime/Attachment.h"

struct Atlas;
struct Skin;
struct AttachmentLoader;

struct AttachmentLoaderOps {
    Attachment* (*createAttachment)(AttachmentLoader* self, Skin* skin, int32_t type, const char* name,
                                    const char* path);
    void (*configureAttachment)(AttachmentLoader* self, Attachment* attachment);  // optional
    void (*dispose)(AttachmentLoader* self);
};

struct AttachmentLoader {
    char* error1;
    char* error2;
    const AttachmentLoaderOps* ops;
};

struct AtlasAttachmentLoader {
    AttachmentLoader super;
    Atlas* atlas;  // not owned
};

AtlasAttachmentLoader* AtlasAttachmentLoader_Create(Atlas* atlas);
// Clears the last request's error texts, then asks the loader.
Attachment* AttachmentLoader_CreateAttachment(AttachmentLoader* loader, Skin* skin, int32_t type, const char* name,
                                              const char* path);
void AttachmentLoader_SetError(AttachmentLoader* loader, const char* message, const char* detail);
// Frees the error texts; the record is freed by its owner.
void AttachmentLoader_Deinit(AttachmentLoader* loader);
