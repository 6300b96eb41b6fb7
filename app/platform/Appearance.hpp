#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtDBus/QDBusConnection>
#include <QtGui/QPalette>

#include <optional>

#include "app/platform/ColorScheme.hpp"

class QDBusMessage;
class QDBusVariant;

namespace zumbrel {

// The desktop's appearance, app-wide: light or dark, and whether the user asked for reduced
// motion. Both follow the desktop live.
//
// Colour scheme: `ZUMBREL_COLOR_SCHEME` set to "light" or "dark" wins, for tests and pictures.
// Otherwise the settings portal's "org.freedesktop.appearance" "color-scheme": 1 dark, 2 light;
// anything else, or no portal, the lightness of the application palette the app started with.
// Reduced motion: the portal's "org.freedesktop.appearance" "reduced-motion" 1; without that key,
// "org.gnome.desktop.interface" "enable-animations" false; else motion is on.
//
// The portal is asked without waiting (starting it can take seconds): until it answers, the
// values are the fallbacks.
class Appearance final : public QObject {
    Q_OBJECT

public:
    explicit Appearance(QDBusConnection bus = QDBusConnection::sessionBus(),
                        const QString& schemeVariable = qEnvironmentVariable("ZUMBREL_COLOR_SCHEME"),
                        QObject* parent = nullptr);

    ColorScheme colorScheme() const { return scheme_; }
    bool reducedMotion() const { return reducedMotion_; }

    // Draws every standard widget of the app in the scheme: the Fusion style, and a palette of
    // the scheme now and after every change.
    void applyToApplication();

    // The palette the app's standard widgets are drawn with in `scheme`.
    static QPalette palette(ColorScheme scheme);

signals:
    void colorSchemeChanged(ColorScheme scheme);
    void reducedMotionChanged(bool reduced);

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void take(const QString& group, const QString& key, const QVariant& value);
    void update();

    QDBusConnection bus_;
    std::optional<ColorScheme> forced_;
    ColorScheme fallback_;
    ColorScheme scheme_;
    bool reducedMotion_ = false;
    bool applied_ = false;
    // What the portal said so far; empty for a key it has not told or does not have.
    std::optional<unsigned> portalScheme_;
    std::optional<unsigned> portalReducedMotion_;
    std::optional<bool> animationsEnabled_;
    // Keys announced by a change since the app asked: a later answer to the question is older.
    QStringList changed_;
};

}  // namespace zumbrel
