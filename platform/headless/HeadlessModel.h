// SPDX-License-Identifier: Apache-2.0
// The objects behind the headless backend's handles: windows (dialogs, their controls,
// the edit box of a tree rename), tree items, image lists and bitmaps. Handles stay valid
// memory for the backend's whole life: a destroyed object is kept aside (and marked dead)
// long enough for a stale handle to be recognised, never freed under it.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/DialogTemplate.h"
#include "platform/Platform.h"

namespace headless {

struct TreeModel;

// Overwrites a text's bytes before it is dropped (control texts may hold a PIN).
void WipeText(std::string& text);

struct Window final : PlatformWindow {
    enum class Kind { Dialog, Control, LabelEdit };

    Kind kind = Kind::Dialog;
    bool alive = false;
    bool enabled = true;
    std::string text;          // caption of a dialog, text of a control
    Window* dialog = nullptr;  // controls and rename boxes: the dialog they belong to

    // Dialogs
    int templateId = 0;
    DLGPROC proc = nullptr;
    std::vector<Window*> controls;  // template order
    bool hasLoop = false;           // run by DialogBoxParamA (destroyed when its loop ends)
    bool ended = false;
    INT_PTR result = 0;
    int modalDisables = 0;  // owned modal windows open over it

    // Controls
    int id = -1;
    ControlKind control = ControlKind::Static;
    unsigned style = 0;
    bool checked = false;
    int limit = 0;  // 0 = none
    int cx = 0;     // size in dialog units
    int cy = 0;
    std::vector<std::string> history;  // texts written by the program
    std::unique_ptr<TreeModel> tree;   // tree views only

    bool IsPassword() const { return kind == Kind::Control && (style & CS_PASSWORD) != 0; }
    bool IsButton() const {
        return kind == Kind::Control && (control == ControlKind::PushButton || control == ControlKind::CheckBox ||
                                         control == ControlKind::RadioButton);
    }
};

struct TreeItem final : PlatformTreeItem {
    Window* tree = nullptr;
    bool alive = false;
    bool expanded = false;
    std::string text;
    int image = 0;
    int selectedImage = 0;
    TreeItem* parent = nullptr;
    TreeItem* prev = nullptr;
    TreeItem* next = nullptr;
    TreeItem* firstChild = nullptr;
    TreeItem* lastChild = nullptr;
};

struct ImageList final : PlatformImageList {
    bool alive = false;
    int cx = 0;
    int cy = 0;
    int count = 0;
};

struct Bitmap final : PlatformBitmap {
    bool alive = false;
    int width = 0;
    int height = 0;
};

struct TreeModel {
    TreeItem* first = nullptr;
    TreeItem* last = nullptr;
    TreeItem* caret = nullptr;
    TreeItem* dropHighlight = nullptr;
    ImageList* images = nullptr;
    std::vector<TreeItem*> live;  // every item in the tree, for clearing
    TreeItem* renaming = nullptr;
    Window* editBox = nullptr;
};

// Storage for one kind of handle object. Objects are never freed while the backend
// lives: a released one waits in quarantine, behind `quarantine` others, before it is
// reset and handed out again, so a stale handle points at a dead object, not at freed
// memory, and aliases a new object only after that many releases.
template <typename T>
class HandlePool {
public:
    explicit HandlePool(std::size_t quarantine) : m_quarantine(quarantine) {}

    T* Acquire() {
        if (m_released.size() <= m_quarantine) return &m_slots.emplace_back();
        T* slot = m_released.front();
        m_released.pop_front();
        *slot = T{};
        return slot;
    }
    void Release(T* slot) { m_released.push_back(slot); }

    template <typename F>
    void ForEach(F&& f) {
        for (T& slot : m_slots) f(slot);
    }

private:
    std::size_t m_quarantine;
    std::deque<T> m_slots;
    std::deque<T*> m_released;
};

// The insert-after and parent positions that are not items.
inline bool IsTreeSentinel(HTREEITEM item) { return item == TVI_ROOT || item == TVI_FIRST || item == TVI_LAST; }

}  // namespace headless
