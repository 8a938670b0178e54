// SPDX-License-Identifier: Apache-2.0
// Template controls as Qt widgets.
#include "DialogBuilder.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <vector>

#include "Cp1252.h"
#include "DialogUnits.h"
#include "DialogWindow.h"
#include "HandleRegistry.h"
#include "Pictures.h"
#include "TextFit.h"
#include "TreeControl.h"

namespace qtui {
namespace {

// A static this many dialog units high holds more than one line, and wraps.
constexpr int kMultiLineStaticHeight = 16;

bool Has(const ControlTemplate& control, unsigned style) { return (control.style & style) != 0; }

Qt::FocusPolicy InputFocus(const ControlTemplate& control) {
    return Has(control, CS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

// Check boxes and radio buttons: a click toggles an automatic one before the procedure
// hears of it; a manual one keeps its state (the procedure sets it).
void WireCheckable(DialogWindow& dialog, QAbstractButton* button, const ControlTemplate& control,
                   WindowHandle* handle) {
    const bool automatic = Has(control, CS_AUTO);
    QObject::connect(button, &QAbstractButton::clicked, &dialog, [&dialog, button, handle, automatic] {
        if (!automatic) {
            const QSignalBlocker blocker(button);
            button->setChecked(!button->isChecked());
        }
        dialog.SendCommand(handle->Id(), BN_CLICKED, handle);
    });
}

// A flat button draws no frame of its own, and the platform's style then marks neither
// focus nor hover on it: a frame appears under the mouse, a dotted one with the focus,
// so that a person working with the keys sees where Enter and the space bar go.
const char kFlatButtonStyle[] =
    "QPushButton:flat { border: 1px solid transparent; border-radius: 2px; padding: 2px; }"
    "QPushButton:flat:hover { border: 1px solid palette(dark); background: palette(midlight); }"
    "QPushButton:flat:pressed { background: palette(mid); }"
    "QPushButton:flat:focus { border: 1px dotted palette(text); }";

QWidget* MakePushButton(DialogWindow& dialog, const ControlTemplate& control, WindowHandle* handle) {
    auto* button = new QPushButton(FromCp1252(control.text), &dialog);
    button->setFlat(Has(control, CS_FLAT));
    if (button->isFlat()) button->setStyleSheet(QString::fromLatin1(kFlatButtonStyle));
    button->setAutoDefault(false);  // Enter is the window's to handle
    button->setFocusPolicy(InputFocus(control));
    if (Has(control, CS_DEFAULT)) dialog.SetDefaultButton(button);
    QObject::connect(button, &QPushButton::clicked, &dialog,
                     [&dialog, handle] { dialog.SendCommand(handle->Id(), BN_CLICKED, handle); });
    return button;
}

QWidget* MakeCheckBox(DialogWindow& dialog, const ControlTemplate& control, WindowHandle* handle) {
    auto* box = new QCheckBox(FromCp1252(control.text), &dialog);
    box->setFocusPolicy(InputFocus(control));
    WireCheckable(dialog, box, control, handle);
    return box;
}

QWidget* MakeRadioButton(DialogWindow& dialog, const ControlTemplate& control, WindowHandle* handle,
                         QButtonGroup*& group) {
    auto* radio = new QRadioButton(FromCp1252(control.text), &dialog);
    radio->setFocusPolicy(InputFocus(control));
    if (Has(control, CS_AUTO)) {
        if (group == nullptr) {
            group = new QButtonGroup(&dialog);
            group->setExclusive(true);
        }
        group->addButton(radio);
    } else {
        radio->setAutoExclusive(false);
    }
    WireCheckable(dialog, radio, control, handle);
    return radio;
}

QWidget* MakeEdit(DialogWindow& dialog, const ControlTemplate& control) {
    auto* edit = new QLineEdit(FromCp1252(control.text), &dialog);
    edit->setFrame(Has(control, CS_BORDER | CS_STATICEDGE | CS_SUNKEN));
    edit->setReadOnly(Has(control, CS_READONLY));
    if (Has(control, CS_PASSWORD)) edit->setEchoMode(QLineEdit::Password);
    if (edit->isReadOnly()) {
        // A read-only field shows the window's colour, as the platform's do.
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        edit->setPalette(palette);
    }
    edit->setCursorPosition(0);
    edit->setFocusPolicy(InputFocus(control));
    return edit;
}

QWidget* MakeStatic(DialogWindow& dialog, const ControlTemplate& control) {
    auto* label = new QLabel(FromCp1252(control.text), &dialog);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(control.cy >= kMultiLineStaticHeight);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QWidget* MakeGroupBox(DialogWindow& dialog, const ControlTemplate& control) {
    auto* group = new QGroupBox(FromCp1252(control.text), &dialog);
    group->setFocusPolicy(Qt::NoFocus);
    return group;
}

QWidget* MakePicture(DialogWindow& dialog, const ControlTemplate& control, const ApplicationResources& resources) {
    auto* picture = new QLabel(&dialog);
    const QPixmap pixmap = LoadPicture(resources, control.bitmapId);
    picture->setPixmap(pixmap);
    picture->setFocusPolicy(Qt::NoFocus);
    if (Has(control, CS_SUNKEN)) picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (Has(control, CS_CENTERIMAGE)) {
        // Centred and not resized; the space around takes the colour of the picture's
        // top-left pixel, so a banner reads as one piece across the control.
        picture->setAlignment(Qt::AlignCenter);
        if (!pixmap.isNull()) {
            QPalette palette = picture->palette();
            palette.setColor(QPalette::Window, pixmap.toImage().pixelColor(0, 0));
            picture->setPalette(palette);
            picture->setAutoFillBackground(true);
        }
    } else {
        picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return picture;
}

// Frames, pictures and plain statics leave their clicks to the window (a press there may
// start a window move); a static that notifies keeps them.
bool TakesClicks(const ControlTemplate& control) {
    switch (control.kind) {
        case ControlKind::GroupBox:
        case ControlKind::Picture:
            return false;
        case ControlKind::Static:
            return Has(control, CS_NOTIFY);
        default:
            return true;
    }
}

QWidget* MakeControl(DialogWindow& dialog, HandleRegistry& handles, const ApplicationResources& resources,
                     const ControlTemplate& control, WindowHandle* handle, QButtonGroup*& radioGroup) {
    switch (control.kind) {
        case ControlKind::PushButton:
            return MakePushButton(dialog, control, handle);
        case ControlKind::CheckBox:
            return MakeCheckBox(dialog, control, handle);
        case ControlKind::RadioButton:
            return MakeRadioButton(dialog, control, handle, radioGroup);
        case ControlKind::Edit:
            return MakeEdit(dialog, control);
        case ControlKind::Static:
            return MakeStatic(dialog, control);
        case ControlKind::GroupBox:
            return MakeGroupBox(dialog, control);
        case ControlKind::Picture:
            return MakePicture(dialog, control, resources);
        case ControlKind::TreeView: {
            WindowHandle* editBox = handles.Create(HandleKind::LabelEditor, control.id, ControlKind::Edit);
            auto* tree = new TreeControl(dialog, handle, editBox, control.style);
            tree->setFocusPolicy(InputFocus(control));
            return tree;
        }
    }
    return new QWidget(&dialog);
}

}  // namespace

void BuildControls(DialogWindow& dialog, HandleRegistry& handles, const ApplicationResources& resources) {
    std::vector<QWidget*> groupBoxes;
    std::vector<QWidget*> tabChain;
    QButtonGroup* radioGroup = nullptr;
    int index = 0;
    for (const ControlTemplate& control : dialog.Template().controls) {
        // A control marked as a group's first ends the radio group before it.
        if (Has(control, CS_GROUP)) radioGroup = nullptr;
        WindowHandle* handle = handles.Create(HandleKind::Control, control.id, control.kind);
        QWidget* widget = MakeControl(dialog, handles, resources, control, handle, radioGroup);
        widget->setGeometry(ControlRect(control));
        FitTextToWidth(widget);
        widget->setEnabled(control.enabled);
        widget->setObjectName(control.id >= 0 ? QStringLiteral("control-%1").arg(control.id)
                                              : QStringLiteral("control-at-%1").arg(index));
        handle->Attach(widget, &dialog);
        dialog.AddControl(handle, TakesClicks(control));
        if (control.kind == ControlKind::GroupBox) groupBoxes.push_back(widget);
        if (widget->focusPolicy() != Qt::NoFocus) tabChain.push_back(widget);
        ++index;
    }
    // Frames lie under the controls drawn over them, whatever their place in the template.
    for (auto it = groupBoxes.rbegin(); it != groupBoxes.rend(); ++it) (*it)->lower();
    for (std::size_t i = 1; i < tabChain.size(); ++i) QWidget::setTabOrder(tabChain[i - 1], tabChain[i]);
}

}  // namespace qtui
