// Skin themes (GUI thread only) and the colour helpers.

#include "core/tdatawork.h"

#include "core/inifile.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace {

// Maps a channel of 0 to 255 evenly onto base to base + span. With base 195 and span 60, channel
// 128 gives 195 + 30.12, rounded to 225. The callers' base and span add up to 255, so the result
// stays a valid channel.
int Tint(int channel, double base, double span)
{
    return static_cast<int>(std::lround(base + channel * span / 255.0));
}

QColor TintColor(const QColor& color, double base, double span)
{
    return QColor(Tint(color.red(), base, span), Tint(color.green(), base, span),
                  Tint(color.blue(), base, span));
}

// Moves the channel towards 255 by the share x, then rounds down: 100 with x 0.5 is 177.5 and
// becomes 177. The clamp matters for an x outside 0 to 1.
int LightenChannel(int channel, double x)
{
    // The small bias keeps exact results exact: 200 * (1 - 0.8) + 255 * 0.8
    // is 243.99999999999997 in doubles, yet means 244.
    const double value = channel * (1.0 - x) + 255.0 * x + 1e-9;
    return std::clamp(static_cast<int>(std::floor(value)), 0, 255);
}

} // namespace

QColor LightenColor(const QColor& color, double x)
{
    // The result is opaque whatever alpha the input had; an invalid colour becomes white.
    if (!color.isValid())
        return QColor(QStringLiteral("#FFFFFF"));
    return QColor(LightenChannel(color.red(), x), LightenChannel(color.green(), x),
                  LightenChannel(color.blue(), x), 255);
}

QString LightenColorToName(const QColor& color, double x)
{
    // Without this check an invalid colour would come back as "#ffffff", since name() writes lower
    // case.
    if (!color.isValid())
        return QStringLiteral("#FFFFFF");
    return LightenColor(color, x).name();
}

QString LightenColorName(const QString& name, double x)
{
    return LightenColorToName(QColor(name), x);
}

QString InvertColorName(const QString& name)
{
    const QColor color(name);
    if (!color.isValid())
        return QStringLiteral("#FFFFFF");
    // "#102030" becomes "#efdfcf". The alpha is carried into the colour, but name() writes only
    // red, green and blue.
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue(), color.alpha()).name();
}

ThemeInfo TDataWork::MakeTheme(const QString& backgroundFile, const QString& thumbnailFile,
                               const QString& fallbackColor) const
{
    ThemeInfo theme;
    const QString folder = InstallPath() + QStringLiteral("/skin/res_theme/");
    theme.background = folder + backgroundFile;
    theme.thumbnail = folder + thumbnailFile;

    const QImage image(theme.background);
    // A missing or undecodable picture lands here. The theme keeps both paths, and its tints and
    // light shades all take the fallback colour unchanged.
    if (image.isNull()) {
        const QColor fallback(fallbackColor);
        theme.colorName = fallbackColor;
        theme.tint30 = theme.tint60 = fallback;
        theme.light50 = theme.light60 = theme.light70 = theme.light80 = fallback;
        return theme;
    }
    // The bottom right pixel sets the whole palette. A non-null image has at least one pixel, so
    // these coordinates are valid.
    const QColor key = image.pixelColor(image.width() - 1, image.height() - 1);
    theme.colorName = key.name();
    // A black key gives 225 here and 195 for tint60; a white key gives 255 in both.
    theme.tint30 = TintColor(key, 225.0, 30.0);
    theme.tint60 = TintColor(key, 195.0, 60.0);
    theme.light50 = LightenColor(key, 0.5);
    theme.light60 = LightenColor(key, 0.6);
    theme.light70 = LightenColor(key, 0.7);
    theme.light80 = LightenColor(key, 0.8);
    return theme;
}

int TDataWork::LoadThemes()
{
    // Clearing first lets a second call rebuild the list instead of appending to it. The position
    // in the list is the number in the file names.
    themes.clear();
    themes.reserve(kThemeCount);
    for (int i = 0; i < kThemeCount; ++i) {
        themes.push_back(MakeTheme(QStringLiteral("pf%1.png").arg(i),
                                   QStringLiteral("%1x.png").arg(i),
                                   QStringLiteral("#ffffff")));
    }
    IniFile ini;
    ini.Load((InstallPath() + QStringLiteral("/config.ini")).toStdString());
    SetThemeIndex(ini.GetInt("default", "skin", kDefaultTheme));
    return 0;
}

ThemeInfo TDataWork::GetTheme(int index) const
{
    // Must come before the clamp below: with no themes its upper bound would be -1, under the
    // lower bound, which std::clamp does not allow.
    if (themes.empty())
        return ThemeInfo();
    // A negative index asks for the current theme, as GetThemeColor does.
    if (index < 0)
        index = themeIndex;
    index = std::clamp(index, 0, static_cast<int>(themes.size()) - 1);
    return themes[static_cast<size_t>(index)];
}

QString TDataWork::GetThemeColor() const
{
    return GetTheme(-1).colorName;
}

int TDataWork::GetThemeIndex() const
{
    return themeIndex;
}

void TDataWork::SetThemeIndex(int index)
{
    // Bounded by kThemeCount rather than the list size, so an index can be set before LoadThemes
    // has filled the list.
    themeIndex = std::clamp(index, 0, kThemeCount - 1);
}
