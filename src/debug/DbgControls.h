// The controls of the games' debug views: each lives in a section, reads
// the value its debug reference designates every time it is drawn and
// writes an edit back at once; buttons queue a call of their callable for
// the next frame's asynchronous step. Grid controls draw a label and a
// widget in the section's two columns; full-width ones span it. Main
// thread only.
#pragma once

#include "debug/DbgItem.h"

#include <cstdint>
#include <string>
#include <vector>

struct DebugRef;
struct RValue;

struct DbgControl : DbgItem {
    void CopyValue(json_object* object) override;
    void PasteValue(const char* key, json_object* value) override;

    std::string label;
    DebugRef* ref = nullptr;
};

struct DbgSlider : DbgControl {
    void Draw() override;
    double minimum = 0, maximum = 0, step = -1;  // a step below 0: no steps
};

struct DbgSliderInt : DbgSlider {
    void Draw() override;
};

struct DbgDropDown : DbgControl {
    ~DbgDropDown() override;
    void Draw() override;
    int32_t ChosenIndex() const;

    std::string spec;                  // empty when made from arrays
    std::vector<std::string> labels;
    std::vector<int64_t> numbers;      // made from a spec
    std::vector<RValue> values;        // made from arrays (owned copies)
};

struct DbgWatch : DbgControl {
    void Draw() override;
    void CopyValue(json_object*) override {}
    void PasteValue(const char*, json_object*) override {}
};

struct DbgText : DbgWatch {
    DbgText() { layoutFlags = 1; }
    void Draw() override;
};

struct DbgTextSeparator : DbgText {
    void Draw() override;
    float alignment = 0;  // 0 left, 0.5 centre, 1 right
};

struct DbgSameLine : DbgWatch {
    DbgSameLine() { layoutFlags = 1; }
    void Draw() override;
};

struct DbgButton : DbgWatch {
    DbgButton() { layoutFlags = 1; }
    void Draw() override;
    int32_t width = 150, height = 25;
};

enum : int32_t { DBG_INPUT_TEXT = 1, DBG_INPUT_INTEGER = 2, DBG_INPUT_REAL = 3 };

struct DbgTextInput : DbgControl {
    void Draw() override;
    char buffer[1024] = {};
    int32_t capacity = 1024;
    int32_t type = DBG_INPUT_TEXT;
};

struct DbgCheckbox : DbgControl {
    void Draw() override;
    bool state = false;
};

struct DbgColour : DbgControl {
    void Draw() override;
};

struct DbgSprite : DbgControl {
    void Draw() override;
    void CopyValue(json_object* object) override;
    void PasteValue(const char* key, json_object* value) override;
    DebugRef* frameRef = nullptr;
    int32_t width = -1, height = -1;  // 0 or less: from the frame
};

struct DbgSpriteButton : DbgSprite {
    void Draw() override;
    DebugRef* callable = nullptr;
    int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    uint32_t background = 0xFF000000u, tint = 0xFFFFFFFFu;
};

// The creators: each makes its control when the reference index is valid
// (0 or more, below the table's count), appends it to the current section
// and shows the overlay; null when nothing was made. A null label
// takes the reference's name.
DbgSlider* DbgSlider_Create(const char* label, int32_t ref, double minimum, double maximum, double step);
DbgSliderInt* DbgSliderInt_Create(const char* label, int32_t ref, int32_t minimum, int32_t maximum, int32_t step);
DbgDropDown* DbgDropDown_CreateFromSpec(const char* label, int32_t ref, const char* spec);
// Copies the labels and values.
DbgDropDown* DbgDropDown_CreateFromArrays(const char* label, int32_t ref, const std::vector<std::string>& labels,
                                          const std::vector<const RValue*>& values);
DbgWatch* DbgWatch_Create(const char* label, int32_t ref);
DbgTextInput* DbgTextInput_Create(const char* label, int32_t ref, const char* type);
DbgCheckbox* DbgCheckbox_Create(const char* label, int32_t ref);
DbgColour* DbgColour_Create(const char* label, int32_t ref);
// With a valid reference bound to it; else, with a label, showing the label.
DbgText* DbgText_Create(const char* label, int32_t ref);
DbgTextSeparator* DbgTextSeparator_Create(const char* label, int32_t ref, int32_t alignment);
DbgSprite* DbgSprite_Create(const char* label, int32_t spriteRef, int32_t frameRef, int32_t width, int32_t height);
DbgSameLine* DbgSameLine_Create();
// Made whatever the reference; null only when it is outside the table.
DbgButton* DbgButton_Create(const char* label, int32_t callableRef, int32_t width, int32_t height);
DbgSpriteButton* DbgSpriteButton_Create(int32_t callableRef, int32_t spriteRef, int32_t frameRef);

// A spec text "label[:value],...": the labels and values (an item without
// a value takes the previous value plus one, the first 0).
void DbgDropDown_ParseSpec(const char* spec, std::vector<std::string>* labels, std::vector<int64_t>* values);

// The first frame of a sprite's table that a frame number shows: the
// non-negative remainder by the frame count.
int32_t DbgSprite_FrameOf(int32_t frame, int32_t frameCount);
