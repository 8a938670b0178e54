// SPDX-License-Identifier: Apache-2.0
// Ids of the client's dialog templates, controls, pictures and icon.
#pragma once

// Dialog templates
constexpr int IDD_MAIN = 101;
constexpr int IDD_LOGIN = 140;
constexpr int IDD_PKCS12 = 149;
constexpr int IDD_LABEL = 150;

// Pictures and icon
constexpr int IDB_PUBLIC_KEY = 134;
constexpr int IDB_PRIVATE_KEY = 135;
constexpr int IDI_MAIN = 142;
constexpr int IDB_BANNER = 143;
constexpr int IDB_TREE_IMAGES = 147;

// Main window
constexpr int IDC_TREE = 1059;
constexpr int IDC_VIEW = 1061;
constexpr int IDC_IMPORT_CER = 1062;
constexpr int IDC_IMPORT_PKCS12 = 1063;
constexpr int IDC_UNUSED_1064 = 1064;  // no control carries it
constexpr int IDC_DELETE = 1065;
constexpr int IDC_FORMAT = 1066;
constexpr int IDC_MODIFY_LABEL = 1067;
constexpr int IDC_CONFIGURE = 1068;
constexpr int IDC_STATUS = 1071;
constexpr int IDC_TOKEN_LABEL = 1073;

// Login dialog
constexpr int IDC_LOGIN_OK = 1069;
constexpr int IDC_CHANGE_PIN = 1070;
constexpr int IDC_NEW_PIN = 1072;
constexpr int IDC_CONFIRM_PIN = 1073;
constexpr int IDC_USER = 1081;
constexpr int IDC_SO = 1082;
constexpr int IDC_PIN = 1083;
constexpr int IDC_LOGIN_WARNING = 1090;  // the warning text, which quotes the factory PIN

// PKCS#12 dialog
constexpr int IDC_P12_PASSPHRASE = 1074;
constexpr int IDC_P12_NAME = 1075;
constexpr int IDC_P12_OK = 1079;

// Label dialog
constexpr int IDC_NEW_LABEL = 1080;
constexpr int IDC_LABEL_OK = 1084;

// Product
#define KELDAR_PRODUCT_NAME "Keldar Cliente"
#include "res/Version.h"  // KELDAR_VERSION
