#pragma once
// The request page's address as a QR code, for the singers' screen: the modules as a
// square matrix, or drawn into an image with the quiet zone the readers need.
#include <QImage>

#include <string>
#include <vector>

struct QrMatrix {
    int size = 0;           // modules per side; 0 when the text could not be encoded
    std::vector<bool> dark; // row by row
    bool At(int x, int y) const {
        return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)];
    }
};

class RequestQrCode {
public:
    static constexpr int kQuietZone = 4; // modules of light margin on each side

    // Medium error correction, any bytes (the URL as UTF-8).
    static QrMatrix Encode(const std::string& text);
    // Black on white, moduleSize pixels per module, with the quiet zone; null when the
    // text could not be encoded.
    static QImage Image(const std::string& text, int moduleSize);
};
