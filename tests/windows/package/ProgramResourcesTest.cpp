// SPDX-License-Identifier: Apache-2.0
// What keldar-cliente.exe carries as resources, read back from the built file with the
// system's own resource and version calls: the icon group 142 of nine images in their
// sizes and depths, the version block, and the pictures the windows show.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

// The resource types, by number (the system's RT_ names are narrow or wide by build).
constexpr int kBitmap = 2;
constexpr int kIcon = 3;
constexpr int kGroupIcon = 14;

// The built program, as Wine names the host's file.
std::wstring ProgramPath() {
    // Prefixes Z: and turns each slash into a backslash, so a path such as
    // /build/keldar-cliente.exe becomes Z:\build\keldar-cliente.exe.
    std::wstring path = L"Z:";
    for (const char* c = KELDAR_PROGRAM_PATH; *c != '\0'; ++c) path += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return path;
}

class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded as a data file, the program is mapped for its resources only and none of its code
        // runs; a failed load stops the test in SetUp, before any resource lookup.
        m_module = LoadLibraryExW(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m_module, nullptr) << GetLastError();
    }
    void TearDown() override {
        if (m_module != nullptr) FreeLibrary(m_module);
    }

    // A resource's bytes, or nothing; type is the resource type's number.
    std::pair<const BYTE*, DWORD> Resource(int id, int type) const {
        // Both the id and the type are passed as numbers through MAKEINTRESOURCEW, so no resource
        // name strings are involved.
        HRSRC found = FindResourceW(m_module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
        if (found == nullptr) return {nullptr, 0};
        HGLOBAL loaded = LoadResource(m_module, found);
        // The pointer points into the mapped module and stays valid only until TearDown frees it.
        return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(m_module, found)};
    }

    HMODULE m_module = nullptr;
};

#pragma pack(push, 1)
// Packing to one byte keeps the entry at the 14 bytes it takes in the group resource; without it,
// the trailing padding would make it 16 and misplace every entry after the first.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

TEST_F(ProgramResources, TheIconGroupHoldsNineImagesInTheirSizesAndDepths) {
    const auto [group, size] = Resource(142, kGroupIcon);
    ASSERT_NE(group, nullptr);
    ASSERT_GE(size, 6u);
    WORD count = 0;
    // The group begins with three WORDs, and the third one, at byte 4, is the number of entries
    // that follow.
    std::memcpy(&count, group + 4, sizeof count);
    // The group must be exactly the header plus its entries: nine images give 6 + 9 * 14 = 132
    // bytes.
    ASSERT_EQ(size, 6u + count * sizeof(GroupIconEntry));
    std::multiset<std::pair<int, int>> images;  // (pixels, bits a pixel), as each image's header says
    for (WORD i = 0; i < count; ++i) {
        GroupIconEntry entry{};
        std::memcpy(&entry, group + 6 + i * sizeof entry, sizeof entry);
        const auto [image, imageSize] = Resource(entry.id, kIcon);
        ASSERT_NE(image, nullptr) << entry.id;
        ASSERT_GE(imageSize, sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER header{};
        std::memcpy(&header, image, sizeof header);
        EXPECT_EQ(header.biWidth, entry.width);
        // A 48-pixel entry must show a header height of 96.
        EXPECT_EQ(header.biHeight, 2 * entry.height) << "the colours and the mask";
        EXPECT_EQ(header.biBitCount, entry.bits);
        images.insert({header.biWidth, header.biBitCount});
        // The system makes an icon of it.
        HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(image), imageSize, TRUE, 0x00030000, 0, 0, 0);
        EXPECT_NE(icon, nullptr) << header.biWidth << "x" << header.biBitCount;
        if (icon != nullptr) DestroyIcon(icon);
    }
    // Each of the three sizes appears at 4 and at 8 bits, plus one more image for each size at 32,
    // 24 or 32 bits; the multiset would also catch a repeated image.
    const std::multiset<std::pair<int, int>> expected = {{48, 4}, {32, 4},  {16, 4},  {48, 8}, {32, 8},
                                                         {16, 8}, {48, 32}, {32, 24}, {16, 32}};
    EXPECT_EQ(images, expected);
}

TEST_F(ProgramResources, TheVersionBlockNamesTheProductAndVersion1_0_0_10) {
    const std::wstring path = ProgramPath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    // The block must outlive every pointer that VerQueryValueW returns below, because those
    // pointers point into it.
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // The high word holds the first number and the low word the second, so 1.0 gives 0x00010000
    // and 0.10 gives 0x0000000A in the LS fields.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x0000000Au);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x0000000Au);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x17u);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, 0u);
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    // ORing the two halves gives zero only if both are zero.
    EXPECT_EQ(fixed->dwFileDateMS | fixed->dwFileDateLS, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
    // The length is in bytes, and each translation is a pair of WORDs, so four bytes is one pair.
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0416);
    EXPECT_EQ(translation[1], 1200);

    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileDescription", L"Corvane Keldar Cliente"},
        {L"FileVersion", L"1, 0, 0, 10"},
        {L"InternalName", L"Keldar Cliente"},
        {L"OriginalFilename", L"keldar Cliente"},
        {L"ProductName", L"Keldar Cliente"},
        {L"ProductVersion", L"1, 0, 0, 10"},
        {L"Comments", L""},
        {L"CompanyName", L""},
        {L"LegalTrademarks", L""},
        {L"PrivateBuild", L""},
        {L"SpecialBuild", L""},
    };
    for (const auto& [key, value] : strings) {
        // The subkey is the language and code page read above, in hex: 0416 followed by 1200 =
        // 04b0.
        const std::wstring query = std::wstring(L"\\StringFileInfo\\041604b0\\") + key;
        wchar_t* text = nullptr;
        const bool found = VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) != 0;
        EXPECT_TRUE(found) << std::string(key, key + wcslen(key));
        if (found) {
            // For string values the length counts characters, so wcsnlen stays inside the returned
            // value, and empty values compare equal to L"".
            EXPECT_EQ(std::wstring(text, wcsnlen(text, length)), value) << std::string(key, key + wcslen(key));
        }
    }
}

TEST_F(ProgramResources, ThePicturesAreBitmapsInTheirSizesAndDepths) {
    struct Picture {
        int id;
        LONG width;
        LONG height;
        WORD bits;
    };
    // A bitmap resource starts directly with its BITMAPINFOHEADER, which has no file header in
    // front of it.
    for (const Picture& picture :
         {Picture{147, 67, 32, 4}, Picture{134, 33, 32, 4}, Picture{135, 33, 32, 4}, Picture{143, 393, 60, 24}}) {
        const auto [bytes, size] = Resource(picture.id, kBitmap);
        ASSERT_NE(bytes, nullptr) << picture.id;
        ASSERT_GE(size, sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER header{};
        std::memcpy(&header, bytes, sizeof header);
        EXPECT_EQ(header.biWidth, picture.width) << picture.id;
        EXPECT_EQ(header.biHeight, picture.height) << picture.id;
        EXPECT_EQ(header.biBitCount, picture.bits) << picture.id;
    }
}

}  // namespace
