// The symbols: every name in the views' table draws a picture (the theme's, or else one compiled in), in
// either shade, and a name the table does not know draws the plain mark instead.

#include "run_task.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>
#include <memory>

using namespace quenvarel::testing;

namespace {

TEST(AppIconTest, EveryNameOfTheTableDrawsAPicture) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/")); // where the views module's qmldir is compiled in
    QStringList warnings;
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [&](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) {
            warnings.append(error.toString());
        }
    });
    QQmlComponent component(&engine);
    component.setData("import Quenvarel.Views\nAppIcon { size: 24 }",
                      QUrl(QStringLiteral("qrc:/icon_probe.qml")));
    const auto make = [&](const QString& symbol) {
        std::unique_ptr<QObject> icon(
            component.createWithInitialProperties({{QStringLiteral("symbol"), symbol}}));
        EXPECT_TRUE(icon) << component.errorString().toStdString();
        return icon;
    };
    // IconImage's status: Null with nothing to load, Ready or Error once it has tried.
    const auto pictureStatus = [](QObject& icon) {
        QObject* picture = icon.findChild<QObject*>(QStringLiteral("picture"));
        EXPECT_TRUE(picture);
        return picture ? picture->property("status").toInt() : -1;
    };
    constexpr int null = 0, ready = 1, loading = 2;
    const auto settles = [&](QObject& icon) {
        return spinUntil([&] { return pictureStatus(icon) != null && pictureStatus(icon) != loading; });
    };

    const QStringList symbols = make(QStringLiteral("timer"))->property("table").toMap().keys();
    ASSERT_GT(symbols.size(), 20);
    const QPalette light = QGuiApplication::palette();
    QPalette dark = light;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    for (const QPalette& palette : {light, dark}) {
        QGuiApplication::setPalette(palette);
        for (const QString& symbol : symbols) {
            SCOPED_TRACE(symbol.toStdString());
            const auto icon = make(symbol);
            ASSERT_TRUE(icon);
            EXPECT_TRUE(settles(*icon));
            EXPECT_EQ(pictureStatus(*icon), ready);
        }
    }
    QGuiApplication::setPalette(light);

    const auto unknown = make(QStringLiteral("no.such.symbol"));
    ASSERT_TRUE(unknown);
    EXPECT_NE(pictureStatus(*unknown), ready);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

} // namespace
