/*
 * Works out whether the app is drawn light or dark and whether motion is reduced, and keeps both
 * current. The constructor starts from Qt's palette, then asks the desktop portal over D-Bus
 * without waiting, so early readers see the fallback. Replies and later change signals both go
 * through take(), which stores the setting, and update(), which ranks the sources and emits only
 * when a result differs. applyToApplication() installs the matching palette and keeps it following
 * the scheme.
 */
#include "app/platform/Appearance.hpp"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QStyleFactory>

namespace zumbrel {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString gnomeInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString reducedMotionKey = QStringLiteral("reduced-motion");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal's `Read` wraps the value in a second variant; a signal's value is wrapped once.
QVariant unwrapped(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// None when the value doesn't convert to a number, so that update() falls through to its next
// source.
std::optional<unsigned> whole(const QVariant& value) {
    bool ok = false;
    const unsigned number = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return number;
}

}  // namespace

// The palette is read here, before applyToApplication() puts the app's own in its place, so the
// fallback reflects what Qt found at the start.
Appearance::Appearance(QDBusConnection bus, const QString& schemeVariable, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), fallback_(schemeOf(QGuiApplication::palette())), scheme_(fallback_) {
    if (schemeVariable == QLatin1String("light")) forced_ = ColorScheme::light;
    if (schemeVariable == QLatin1String("dark")) forced_ = ColorScheme::dark;
    if (forced_) scheme_ = *forced_;
    if (!bus_.isConnected()) return;
    // Naming the service makes QtDBus take the signal only from the portal's owner.
    // QtDBus finds the slot's argument types by name: QDBusVariant's must be known first.
    qRegisterMetaType<QDBusVariant>();
    // Subscribed before the first reads, so a change made while they are under way isn't missed.
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(settingChanged(QString, QString, QDBusVariant)));
    if (!forced_) read(appearanceGroup, colorSchemeKey);
    read(appearanceGroup, reducedMotionKey);
    read(gnomeInterfaceGroup, animationsKey);
}

void Appearance::read(const QString& group, const QString& key) {
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    call << group << key;
    // Owned by this object, so a reply still outstanding when it goes reaches nobody.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, group, key](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        // No portal, or no such key: the fallback stays.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        // A change signal for this key came before the reply: its value stands, and the reply,
        // possibly older, is dropped.
        if (changed_.contains(group + QLatin1Char('/') + key)) return;
        take(group, key, unwrapped(reply.arguments().constFirst()));
    });
}

void Appearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    changed_.append(group + QLatin1Char('/') + key);
    take(group, key, unwrapped(value.variant()));
}

void Appearance::take(const QString& group, const QString& key, const QVariant& value) {
    if (group == appearanceGroup && key == colorSchemeKey) {
        portalScheme_ = whole(value);
    } else if (group == appearanceGroup && key == reducedMotionKey) {
        portalReducedMotion_ = whole(value);
    } else if (group == gnomeInterfaceGroup && key == animationsKey) {
        // Only a real boolean counts; a value of another type clears the setting instead of being
        // converted.
        if (value.userType() == QMetaType::Bool) animationsEnabled_ = value.toBool();
        else animationsEnabled_.reset();
    } else {
        // The subscription names no group or key, so signals for unrelated settings end here.
        return;
    }
    update();
}

void Appearance::update() {
    // A forced scheme beats the portal, and the portal beats the fallback. With a dark fallback, a
    // portal value of 2 gives light, while 0 or no value stays dark.
    ColorScheme scheme = fallback_;
    if (forced_) scheme = *forced_;
    else if (portalScheme_ == 1u) scheme = ColorScheme::dark;
    else if (portalScheme_ == 2u) scheme = ColorScheme::light;

    // The portal's own setting wins whenever it is present: at 0, motion isn't reduced even if
    // animations are switched off.
    bool reduced = false;
    if (portalReducedMotion_) reduced = *portalReducedMotion_ == 1;
    else if (animationsEnabled_) reduced = !*animationsEnabled_;

    // Stored before the signal goes out, so a receiver that reads it back gets the new value.
    if (scheme != scheme_) {
        scheme_ = scheme;
        emit colorSchemeChanged(scheme_);
    }
    if (reduced != reducedMotion_) {
        reducedMotion_ = reduced;
        emit reducedMotionChanged(reducedMotion_);
    }
}

QPalette Appearance::palette(ColorScheme scheme) {
    const bool dark = scheme == ColorScheme::dark;
    const QColor window = dark ? QColor(34, 34, 38) : QColor(246, 246, 248);
    const QColor base = dark ? QColor(28, 28, 31) : QColor(255, 255, 255);
    const QColor button = dark ? QColor(58, 58, 63) : QColor(236, 236, 240);
    const QColor text = dark ? QColor(229, 229, 231) : QColor(33, 33, 36);
    const QColor muted = dark ? QColor(140, 140, 146) : QColor(128, 128, 134);
    const QColor accent = dark ? QColor(0x9B, 0x82, 0xF2) : QColor(0x7B, 0x5C, 0xE6);
    // Qt derives the shades not set below, such as the bevel colours, from the button colour.
    QPalette palette(button, window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, dark ? QColor(40, 40, 44) : QColor(240, 240, 244));
    palette.setColor(QPalette::Button, button);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        palette.setColor(role, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::PlaceholderText, muted);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, accent);
    palette.setColor(QPalette::BrightText, Qt::white);
    // Must follow the loop above: setting a role without a group writes it for all groups,
    // disabled included.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, muted);
    // Disabled text is drawn flat: the style engraves it with a second copy in this colour.
    palette.setColor(QPalette::Disabled, QPalette::Light, Qt::transparent);
    return palette;
}

void Appearance::applyToApplication() {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette(scheme_));
    // A repeated call sets style and palette again but must not connect a second time.
    if (applied_) return;
    applied_ = true;
    connect(this, &Appearance::colorSchemeChanged, this, [](ColorScheme scheme) { QApplication::setPalette(palette(scheme)); });
}

}  // namespace zumbrel
