#include <gtest/gtest.h>

#include "app/platform/RevealInFileManager.hpp"
#include "app/support/EventLoop.hpp"
#include "app/support/PrivateBus.hpp"

#include <QtCore/QUrl>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>
#include <QtGui/QDesktopServices>

#include <vector>

namespace zumbrel {

// Takes the URLs the app hands the desktop to open, in place of the desktop.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

using namespace std::chrono_literals;
using testing::spinFor;
using testing::spinUntil;

const QString fileManager1 = QStringLiteral("org.freedesktop.FileManager1");

// A file manager on the bus: records each ShowItems call, and answers it or fails it.
class FakeFileManager : public QDBusVirtualObject {
public:
    explicit FakeFileManager(bool fails) : fails_(fails) {}

    std::vector<QList<QVariant>> calls;

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != fileManager1 || message.member() != QStringLiteral("ShowItems")) return false;
        calls.push_back(message.arguments());
        connection.send(fails_ ? message.createErrorReply(QDBusError::Failed, QStringLiteral("no window"))
                               : message.createReply());
        return true;
    }

private:
    bool fails_;
};

class RevealInFileManagerTest : public testing::PrivateBusTest {
protected:
    void SetUp() override {
        PrivateBusTest::SetUp();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Puts a file manager on the bus, under its well-known name.
    void serveFileManager(FakeFileManager& fake) {
        QDBusConnection connection = bus.connect(QStringLiteral("file-manager"));
        ASSERT_TRUE(connection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake));
        ASSERT_TRUE(connection.registerService(fileManager1));
    }

    OpenedUrls opened;
};

// The file manager gets the file's URI, percent-encoded, and an empty startup id; nothing else opens.
TEST_F(RevealInFileManagerTest, AsksTheFileManagerToShowTheFile) {
    FakeFileManager fake(false);
    serveFileManager(fake);

    revealInFileManager("/home/ana/Mes projets/résumé #2 100%.txt", bus.connect(QStringLiteral("app")));
    ASSERT_TRUE(spinUntil([&] { return !fake.calls.empty(); }));
    const QList<QVariant> arguments = fake.calls.front();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments[0].toStringList(),
              QStringList{QStringLiteral("file:///home/ana/Mes%20projets/r%C3%A9sum%C3%A9%20%232%20100%25.txt")});
    EXPECT_EQ(arguments[1].toString(), QString());
    // The answer comes back while this runs; a success opens nothing.
    spinFor(300ms);
    EXPECT_EQ(fake.calls.size(), 1u);
    EXPECT_TRUE(opened.urls.empty());
}

// Whatever keeps the file manager from showing the file, its folder opens instead.
TEST_F(RevealInFileManagerTest, OpensTheFolderWhenNoFileManagerShowsTheFile) {
    const std::string file = "/home/ana/Mes projets/résumé.txt";
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/ana/Mes projets"));

    {
        SCOPED_TRACE("no file manager on the bus");
        revealInFileManager(file, bus.connect(QStringLiteral("app")));
        ASSERT_TRUE(spinUntil([&] { return !opened.urls.empty(); }));
        EXPECT_EQ(opened.urls, std::vector<QUrl>{folder});
    }
    {
        SCOPED_TRACE("no bus at all");
        opened.urls.clear();
        revealInFileManager(file, QDBusConnection(QStringLiteral("zumbrel-test-never-connected")));
        ASSERT_TRUE(spinUntil([&] { return !opened.urls.empty(); }));
        EXPECT_EQ(opened.urls, std::vector<QUrl>{folder});
    }
    {
        SCOPED_TRACE("the file manager fails the call");
        opened.urls.clear();
        FakeFileManager fake(true);
        serveFileManager(fake);
        revealInFileManager(file, bus.connect(QStringLiteral("app")));
        ASSERT_TRUE(spinUntil([&] { return !opened.urls.empty(); }));
        EXPECT_EQ(fake.calls.size(), 1u);
        EXPECT_EQ(opened.urls, std::vector<QUrl>{folder});
    }
}

}  // namespace
}  // namespace zumbrel

#include "RevealInFileManagerTests.moc"
