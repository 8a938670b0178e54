// SPDX-License-Identifier: Apache-2.0
// Screen to bitmap file: a DIB section filled by BitBlt from the screen, written with its
// file and information headers.
#include "WindowPicture.h"

#include <cstdint>
#include <fstream>
#include <set>
#include <vector>

namespace story {

// The pixels come from the screen, not from the window, so anything covering the rectangle is
// captured. The result is the number of distinct 24-bit colours in the saved pixels, and any
// failure gives 0.
int SaveWindowPicture(HWND window, const std::string& path) {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return 0;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // An empty or inverted rectangle returns 0 before any GDI object is created, so nothing needs
    // releasing.
    if (width <= 0 || height <= 0) return 0;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as the file keeps it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    // Each bitmap row is padded to a multiple of 4 bytes. For example, width 5 gives 15 bytes,
    // rounded up to 16.
    const int rowBytes = ((width * 3 + 3) / 4) * 4;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(rowBytes * height);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    // bits points into memory owned by the DIB section. It stays valid only until DeleteObject,
    // which is why the pixels are copied out first.
    HBITMAP picture = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (picture != nullptr && bits != nullptr) {
        HGDIOBJ previous = SelectObject(memory, picture);
        copied = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != 0;
        // GDI may batch drawing calls, so flushing makes sure BitBlt has finished writing into
        // bits before they are read.
        GdiFlush();
        SelectObject(memory, previous);
    }
    std::vector<std::uint8_t> pixels;
    if (copied) {
        const auto* first = static_cast<const std::uint8_t*>(bits);
        pixels.assign(first, first + info.bmiHeader.biSizeImage);
    }
    if (picture != nullptr) DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied) return 0;

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    // The pixels follow the two headers directly, because a 24-bit BI_RGB bitmap has no colour
    // table.
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + info.bmiHeader.biSizeImage;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    if (!out) return 0;

    std::set<std::uint32_t> colours;
    for (int y = 0; y < height; ++y) {
        // Rows are stepped by the padded stride, so padding bytes are never counted as colours.
        const std::uint8_t* row = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            // The row bytes are blue, green, red in that order. They are packed with blue in the
            // low byte and red in bits 16 to 23.
            colours.insert(static_cast<std::uint32_t>(row[3 * x]) | (static_cast<std::uint32_t>(row[3 * x + 1]) << 8) |
                           (static_cast<std::uint32_t>(row[3 * x + 2]) << 16));
        }
    }
    return static_cast<int>(colours.size());
}

}  // namespace story
