/*
 * Turns a named skin stored as Qt resources into an application-wide look. UnpackStoredSkin reads
 * the skin's key = value file and the shared base style sheet, then builds a palette, a font and a
 * style sheet from the values. SkinData::LoadCompressedStoredSkin applies these to the whole
 * application through a Fusion-based proxy style. A skin that cannot be read or parsed, or that
 * lacks a required colour, changes nothing; current_ then still names the previous skin.
 */
#include "mainwindow/skins/skin_data.h"

#include <QApplication>
#include <QFile>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

#include "mainwindow/skins/readable_colors.h"

// Resources of a static library must be registered by hand.
static void InitSkinResources()
{
    Q_INIT_RESOURCE(skins);
}

// Each text is the base name of a resource, read as :/skins/<name>.skin.
const StoredSkin bsCompressedStoredSkin1{"blue-morph"};
const StoredSkin bsCompressedStoredSkin2{"progressive-blue"};
const StoredSkin bsCompressedStoredSkin3{"sky"};
const StoredSkin bsCompressedStoredSkin4{"ampix"};
const StoredSkin bsCompressedStoredSkin5{"ampix-2"};
const StoredSkin bsCompressedStoredSkin6{"cloud"};
const StoredSkin bsCompressedStoredSkin7{"green-morph"};
const StoredSkin bsCompressedStoredSkin8{"exclusive"};
const StoredSkin bsCompressedStoredSkin9{"chrome"};
const StoredSkin bsCompressedStoredSkin10{"morden"};
const StoredSkin bsCompressedStoredSkin11{"winaqua"};
const StoredSkin bsCompressedStoredSkin12{"sport"};
const StoredSkin bsCompressedStoredSkin13{"x-factor"};

namespace {

bool ReadResource(const QString& path, QString* text)
{
    QFile file(path);
    // Text mode turns \r\n line ends into \n before ParseSkin splits on them.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    *text = QString::fromUtf8(file.readAll());
    return true;
}

// A skin file: "key = value" lines ("#" starts a comment line), then an
// optional "[qss]" line after which the rest is extra style sheet.
bool ParseSkin(const QString& text, QMap<QString, QString>* vars, QString* extra_qss)
{
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        // Only the first [qss] line counts; everything after it, even lines that look like keys,
        // is kept as style sheet.
        if (line == QLatin1String("[qss]")) {
            *extra_qss = lines.mid(i + 1).join(QLatin1Char('\n'));
            return true;
        }
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line that is not blank or a comment fails the whole skin when it has no '=' or nothing
        // before it. A repeated key keeps its last value.
        if (eq <= 0) return false;
        vars->insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return true;
}

QString Substitute(QString qss, const QMap<QString, QString>& vars)
{
    // Longest names first, so "@accent_text" is not taken for "@accent".
    QStringList keys = vars.keys();
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // This is a plain text replace with no word boundary; an @name that has no key stays in the
    // sheet as written.
    for (const QString& key : keys) qss.replace(QLatin1Char('@') + key, vars.value(key));
    return qss;
}

QColor Colour(const QMap<QString, QString>& vars, const char* key)
{
    // A missing key gives an empty text and so an invalid colour, which is how required and
    // optional colours are told apart.
    return QColor(vars.value(QLatin1String(key)));
}

// The skin's font: a family list as in a style sheet ("Noto Sans", serif)
// and a size in points or pixels ("9pt", "12px").
QFont SkinFont(const QMap<QString, QString>& vars)
{
    QFont font;
    QStringList families;
    for (QString family : vars.value(QStringLiteral("font")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        family = family.trimmed();
        // Quotes come off only when they surround the whole name. The generic serif and sans-serif
        // set a style hint instead of adding a family.
        if (family.size() >= 2 && family.startsWith(QLatin1Char('"')) && family.endsWith(QLatin1Char('"')))
            family = family.mid(1, family.size() - 2);
        if (family == QLatin1String("serif"))
            font.setStyleHint(QFont::Serif);
        else if (family == QLatin1String("sans-serif"))
            font.setStyleHint(QFont::SansSerif);
        else if (!family.isEmpty())
            families << family;
    }
    if (!families.isEmpty()) font.setFamilies(families);
    const QString size = vars.value(QStringLiteral("font_size")).trimmed();
    bool ok = false;
    if (size.endsWith(QLatin1String("px"))) {
        const int px = size.chopped(2).toInt(&ok);
        if (ok && px > 0) font.setPixelSize(px);
    } else {
        // A bare number counts as points, so 10 and 10pt are the same. An empty, unreadable or
        // non-positive size keeps the default font size.
        const double pt = (size.endsWith(QLatin1String("pt")) ? size.chopped(2) : size).toDouble(&ok);
        if (ok && pt > 0) font.setPointSizeF(pt);
    }
    return font;
}

// Fusion, which draws from the palette everywhere, so a skin looks the same
// whatever desktop style the session has; with check box edges that stand out
// from the rows and pages under every skin (Fusion's own edge is a shade of
// the window colour, next to invisible on a dark skin).
class SkinStyle : public QProxyStyle {
public:
    SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        // Fusion draws the box and its mark first; the extra rectangle goes over Fusion's own
        // edge.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The half-pixel shift puts the one-pixel antialiased line on pixel centres, so the line
        // stays crisp.
        painter->translate(0.5, 0.5);
        painter->setPen(QPen(IndicatorEdge(option->palette), 1.0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

// Guards the single proxy style. The QPointer goes null if the application deletes the style, and
// the next load then makes a new one.
QPointer<QStyle> g_skin_style;

}  // namespace

bool UnpackStoredSkin(const StoredSkin* skin, SkinLook* look)
{
    InitSkinResources();
    if (!skin || !skin->resource) return false;
    QString skin_text, base_qss, extra_qss;
    if (!ReadResource(QStringLiteral(":/skins/%1.skin").arg(QLatin1String(skin->resource)), &skin_text)) return false;
    if (!ReadResource(QStringLiteral(":/skins/base.qss"), &base_qss)) return false;
    QMap<QString, QString> vars;
    if (!ParseSkin(skin_text, &vars, &extra_qss)) return false;

    // These eight colours must be valid or the skin is refused; border is optional.
    for (const char* key : {"window", "text", "base", "alt_base", "button", "accent", "accent_text", "text_dim"})
        if (!Colour(vars, key).isValid()) return false;

    QPalette p;
    p.setColor(QPalette::Window, Colour(vars, "window"));
    p.setColor(QPalette::WindowText, Colour(vars, "text"));
    p.setColor(QPalette::Base, Colour(vars, "base"));
    p.setColor(QPalette::AlternateBase, Colour(vars, "alt_base"));
    p.setColor(QPalette::Text, Colour(vars, "text"));
    p.setColor(QPalette::Button, Colour(vars, "button"));
    p.setColor(QPalette::ButtonText, Colour(vars, "text"));
    p.setColor(QPalette::Highlight, Colour(vars, "accent"));
    p.setColor(QPalette::HighlightedText, Colour(vars, "accent_text"));
    p.setColor(QPalette::ToolTipBase, Colour(vars, "base"));
    p.setColor(QPalette::ToolTipText, Colour(vars, "text"));
    p.setColor(QPalette::PlaceholderText, Colour(vars, "text_dim"));
    p.setColor(QPalette::Link, Colour(vars, "accent"));
    // Frames of the program's own controls (the gauges) use the shades.
    const QColor border = Colour(vars, "border");
    if (border.isValid()) {
        p.setColor(QPalette::Mid, border);
        p.setColor(QPalette::Dark, border.darker(130));
        p.setColor(QPalette::Midlight, border.lighter(115));
        p.setColor(QPalette::Light, border.lighter(130));
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Colour(vars, "text_dim"));
    look->palette = p;
    look->font = SkinFont(vars);
    // The base sheet and the skin's own part go through the same substitution. The skin's part
    // comes last, so its rules win over base rules of equal specificity.
    look->style_sheet = Substitute(base_qss, vars) + QLatin1Char('\n') + Substitute(extra_qss, vars);
    return true;
}

SkinData::SkinData()
{
    InitSkinResources();
}

bool SkinData::LoadCompressedStoredSkin(const StoredSkin* skin)
{
    SkinLook look;
    if (!UnpackStoredSkin(skin, &look)) return false;
    // The style is installed once and kept across skin changes.
    if (!g_skin_style) {
        g_skin_style = new SkinStyle;
        QApplication::setStyle(g_skin_style);
    }
    // Setting an application style resets the application palette, so the palette is set after the
    // style.
    QApplication::setPalette(look.palette);
    QApplication::setFont(look.font);
    qApp->setStyleSheet(look.style_sheet);
    // This is set only after every step above has been applied, so a refused skin leaves current_
    // unchanged.
    current_ = skin;
    return true;
}
