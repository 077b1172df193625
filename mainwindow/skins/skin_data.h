// The skin data store every window draws with: loading a stored skin sets the
// application's palette and style sheet, so all open windows change at once.
// A stored skin is a resource of ours (resources/skins/*.skin) holding colours
// and style-sheet pieces over a shared template. UI thread only.
#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

// One of the 13 stored skins: the name of its resource under ":/skins/".
struct StoredSkin {
    const char* resource;
};

extern const StoredSkin bsCompressedStoredSkin1;
extern const StoredSkin bsCompressedStoredSkin2;
extern const StoredSkin bsCompressedStoredSkin3;
extern const StoredSkin bsCompressedStoredSkin4;
extern const StoredSkin bsCompressedStoredSkin5;
extern const StoredSkin bsCompressedStoredSkin6;
extern const StoredSkin bsCompressedStoredSkin7;
extern const StoredSkin bsCompressedStoredSkin8;
extern const StoredSkin bsCompressedStoredSkin9;
extern const StoredSkin bsCompressedStoredSkin10;
extern const StoredSkin bsCompressedStoredSkin11;
extern const StoredSkin bsCompressedStoredSkin12;
extern const StoredSkin bsCompressedStoredSkin13;

// A stored skin unpacked: the palette, the complete style sheet and the
// application font. The font is not part of the style sheet: a style sheet
// font would override the fonts the windows set on their own controls (the
// job list's, the summary's), which no skin changes.
struct SkinLook {
    QPalette palette;
    QString style_sheet;
    QFont font;
};
// False when the resource is missing or malformed.
bool UnpackStoredSkin(const StoredSkin* skin, SkinLook* look);

// The widget property the style sheets select gauges on: "gauge" for the job
// list's row gauges under most skins, "statusgauge" for the status bar gauge
// (and for row gauges under two skins).
inline constexpr char kSkinElementProperty[] = "skinElement";

class SkinData {
public:
    SkinData();
    // Applies the skin to the whole application. False (nothing changes) when
    // the skin cannot be unpacked.
    bool LoadCompressedStoredSkin(const StoredSkin* skin);
    const StoredSkin* current() const { return current_; }

private:
    const StoredSkin* current_ = nullptr;
};
