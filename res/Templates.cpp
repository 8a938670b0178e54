// SPDX-License-Identifier: Apache-2.0
// The client's dialog templates and pictures, as data. Texts are Windows-1252 (octal
// escapes for the accented letters); positions and sizes are in dialog units.
#include "res/Resources.h"
#include "res/resource.h"

namespace {

// The push-button style shared by every button of the four templates; the change-PIN check box
// also takes it, with CS_AUTO added.
constexpr unsigned kButton = CS_FLAT | CS_TABSTOP;

// The main window. Its buttons form one column at x 5, each 69 by 29 units and 30 units below the
// last: Configurar at 44, then 74, 104, 134, 164 and 194, and Formatar at 224. The tree's flags
// include label editing and single expansion, which the tree's rename handlers and its
// TVN_SINGLEEXPAND choosing rely on. Controls with id -1 are labels, group boxes and the banner,
// which no code addresses. The last field of each control is a picture id, set only on the
// banner's Picture control.
const DialogTemplate kMain{
    IDD_MAIN,
    "Corvane Keldar Cliente",
    312,
    273,
    "MS Sans Serif",
    8,
    true,
    {
        {IDC_TREE, ControlKind::TreeView,
         CS_BORDER | CS_TABSTOP | CS_TV_HASBUTTONS | CS_TV_HASLINES | CS_TV_LINESATROOT | CS_TV_EDITLABELS |
             CS_TV_TRACKSELECT | CS_TV_SINGLEEXPAND | CS_TV_INFOTIP | CS_TV_FULLROWSELECT | CS_ACCEPTFILES,
         nullptr, 89, 82, 206, 175, true, 0},
        {IDC_VIEW, ControlKind::PushButton, kButton, "&Ver detalhes", 5, 74, 69, 29, true, 0},
        {IDC_IMPORT_CER, ControlKind::PushButton, kButton, "&Importar (*.cer)", 5, 104, 69, 29, false, 0},
        {IDC_IMPORT_PKCS12, ControlKind::PushButton, kButton, "Importar &PKCS#12", 5, 134, 69, 29, false, 0},
        {IDC_DELETE, ControlKind::PushButton, kButton, "&Excluir Certificado", 5, 164, 69, 29, false, 0},
        {-1, ControlKind::GroupBox, CS_FLAT, nullptr, 0, 38, 79, 217, true, 0},
        {-1, ControlKind::Picture, CS_CENTERIMAGE | CS_SUNKEN, nullptr, 0, 2, 312, 37, true, IDB_BANNER},
        {IDC_FORMAT, ControlKind::PushButton, kButton, "&Formatar", 5, 224, 69, 29, true, 0},
        {IDC_STATUS, ControlKind::Edit, CS_READONLY | CS_BORDER | CS_AUTOHSCROLL | CS_TABSTOP, "", 0, 261, 311, 12,
         true, 0},
        {IDC_MODIFY_LABEL, ControlKind::PushButton, kButton, "&Modificar Label", 5, 194, 69, 29, false, 0},
        {IDC_CONFIGURE, ControlKind::PushButton, kButton | CS_DEFAULT, "&Configurar", 5, 44, 69, 29, true, 0},
        {IDC_TOKEN_LABEL, ControlKind::Edit, CS_READONLY | CS_AUTOHSCROLL | CS_TABSTOP, "", 177, 44, 115, 12, true, 0},
        {-1, ControlKind::Static, CS_NONE, "Identificador do Keldar (Label):", 83, 44, 91, 8, true, 0},
        {-1, ControlKind::Static, CS_NONE, "Reposit\363rio (duplo clique sobre o certificado para ver detalhes)", 89,
         70, 197, 8, true, 0},
        {-1, ControlKind::GroupBox, CS_NONE, "Visualizador de Certificados", 82, 57, 224, 203, true, 0},
    }};

// The login dialog. The two radio buttons are listed one after the other, the user's marked
// CS_GROUP as the group's start; the new and confirm PIN edits sit under the PIN edit at 55 and
// 74.
const DialogTemplate kLogin{
    IDD_LOGIN,
    "Corvane Keldar",
    268,
    134,
    "MS Sans Serif",
    8,
    true,
    {
        {-1, ControlKind::GroupBox, CS_NONE, "Login", 4, 3, 260, 89, true, 0},
        {IDC_CHANGE_PIN, ControlKind::CheckBox, CS_AUTO | kButton, "Trocar PIN/senha", 187, 76, 73, 11, true, 0},
        {IDC_NEW_PIN, ControlKind::Edit, CS_PASSWORD | CS_AUTOHSCROLL | CS_STATICEDGE | CS_TABSTOP, "", 63, 55, 105, 12,
         false, 0},
        {IDC_CONFIRM_PIN, ControlKind::Edit, CS_PASSWORD | CS_STATICEDGE | CS_TABSTOP, "", 63, 74, 105, 12, false, 0},
        {-1, ControlKind::Static, CS_NONE, "PIN/Senha:", 8, 37, 42, 10, true, 0},
        {-1, ControlKind::Static, CS_NONE, "Nova Senha:", 8, 55, 42, 10, true, 0},
        {-1, ControlKind::Static, CS_NONE, "Confirmar:", 8, 74, 42, 10, true, 0},
        {-1, ControlKind::Static, CS_NONE, "Tipo de usu\341rio:", 8, 19, 52, 10, true, 0},
        {IDC_LOGIN_WARNING, ControlKind::Static, CS_NOTIFY,
         "Aten\347\343o: Este dispositivo possui um controle de tentativas para acesso com PIN/Senha, se este "
         "n\372mero for ultrapassado o seu token ser\341 bloqueado e os dados nele armazenados ser\343o "
         "destru\355dos. A senha do usu\341rio no padr\343o do fabricante \351 : MARIGOLD",
         8, 97, 256, 33, true, 0},
        {IDC_LOGIN_OK, ControlKind::PushButton, kButton | CS_DEFAULT, "&OK", 195, 24, 58, 26, true, 0},
        {IDC_USER, ControlKind::RadioButton, CS_AUTO | CS_GROUP | CS_NOTIFY, "Usu\341rio", 66, 19, 37, 10, true, 0},
        {IDC_SO, ControlKind::RadioButton, CS_AUTO, "Administrador(SO)", 105, 19, 72, 10, false, 0},
        {IDC_PIN, ControlKind::Edit, CS_PASSWORD | CS_AUTOHSCROLL | CS_STATICEDGE | CS_TABSTOP, "", 63, 37, 105, 12,
         true, 0},
    }};

// The dialog that asks for a new token label: one edit, its caption, OK and a frame.
const DialogTemplate kLabel{
    IDD_LABEL,
    "Corvane Keldar Identificador",
    238,
    65,
    "MS Sans Serif",
    8,
    true,
    {
        {IDC_NEW_LABEL, ControlKind::Edit, CS_AUTOHSCROLL | CS_STATICEDGE | CS_TABSTOP, "", 34, 34, 93, 12, true, 0},
        {-1, ControlKind::Static, CS_NONE, "Novo Identificador", 34, 20, 58, 9, true, 0},
        {IDC_LABEL_OK, ControlKind::PushButton, kButton | CS_DEFAULT, "&OK", 161, 20, 58, 26, true, 0},
        {-1, ControlKind::GroupBox, CS_NONE, "Identificador (LABEL)", 6, 5, 222, 52, true, 0},
    }};

// The PKCS#12 import dialog: a password edit and a name edit share column 61, with a note below
// the frame.
const DialogTemplate kPkcs12{
    IDD_PKCS12,
    "Importar PKCS#12 para o Keldar",
    235,
    89,
    "MS Sans Serif",
    8,
    true,
    {
        {IDC_P12_PASSPHRASE, ControlKind::Edit, CS_PASSWORD | CS_AUTOHSCROLL | CS_TABSTOP | CS_STATICEDGE, "", 61, 20,
         93, 12, true, 0},
        {-1, ControlKind::Static, CS_NONE, "Senha", 30, 20, 25, 8, true, 0},
        {IDC_P12_NAME, ControlKind::Edit, CS_AUTOHSCROLL | CS_TABSTOP | CS_STATICEDGE, "", 61, 39, 93, 12, true, 0},
        {-1, ControlKind::Static, CS_NONE, "Nome no Keldar", 9, 39, 46, 9, true, 0},
        {IDC_P12_OK, ControlKind::PushButton, kButton | CS_DEFAULT, "&OK", 162, 18, 58, 26, true, 0},
        {-1, ControlKind::GroupBox, CS_NONE, "PKCS#12", 6, 4, 222, 52, true, 0},
        {-1, ControlKind::Static, CS_NONE,
         "Aten\347\343o: O arquivo PKCS#12 cont\351m a chave privada do seu certificado, e \351 protegido por "
         "senha. Digite-a no local apropriado logo acima.",
         6, 60, 222, 24, true, 0},
    }};

// Id, file name, width, height and bits a pixel. These match what the picture-drawing program
// writes: the tree strip 67 by 32 and the key pictures 33 by 32 at 4 bits, the banner 393 by 60 at
// 24.
const BitmapResource kBitmaps[] = {
    {IDB_TREE_IMAGES, "tree_images.png", 67, 32, 4},
    {IDB_PUBLIC_KEY, "public_key.png", 33, 32, 4},
    {IDB_PRIVATE_KEY, "private_key.png", 33, 32, 4},
    {IDB_BANNER, "banner.png", 393, 60, 24},
};

// The templates FindDialogTemplate can return, reached through ClientResources.
const DialogTemplate* const kDialogs[] = {&kMain, &kLogin, &kLabel, &kPkcs12};

// The icon's sizes as the program's pictures hold them (the Qt resource file's "/res").
const IconFile kIcons[] = {{16, "icon-16.png"}, {32, "icon-32.png"}, {48, "icon-48.png"}};

// Only the status edit is given a name.
const ControlName kMainWindowNames[] = {{IDC_STATUS, "status"}};

// Points the resources at the namespace-scope arrays above, so the pointers stay valid for the
// program's whole run.
ApplicationResources MakeClientResources() {
    ApplicationResources resources;
    resources.productName = KELDAR_PRODUCT_NAME;
    resources.programName = "keldar-cliente";
    resources.version = KELDAR_VERSION;
    resources.dialogs = kDialogs;
    resources.bitmaps = kBitmaps;
    // A leading colon is Qt's prefix for its compiled-in resource paths.
    resources.pictureFolder = ":/res/";
    resources.icons = kIcons;
    // The tree strip, with one 32-pixel picture for a certificate and another for the chosen one.
    resources.viewerPicture = IDB_TREE_IMAGES;
    resources.mainWindowNames = kMainWindowNames;
    return resources;
}

}  // namespace

// The function-local static is built on the first call only, and C++ makes that first build happen
// once even across threads; each later call returns the same object.
const ApplicationResources& ClientResources() {
    static const ApplicationResources resources = MakeClientResources();
    return resources;
}

// Each lookup goes through the shared object, so asking before any other call also builds it.
const DialogTemplate* FindDialogTemplate(int id) { return ClientResources().FindDialog(id); }

const BitmapResource* FindBitmapResource(int id) { return ClientResources().FindBitmap(id); }
