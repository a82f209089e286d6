// The media room-login configuration filled from the stored token: token copied
// only for a matching user, notifications switched on in every case.

#include "connection/zegoroomconfig.h"
#include "core/tdatawork.h"

#include <QtTest>

#include <cstring>

namespace {
// Shaped like the SDK's room configuration.
struct FakeRoomConfig {
    unsigned maxMemberCount = 0;
    // Starts false, so a true afterwards can only come from the fill.
    bool isUserStatusNotify = false;
    // A text no row stores, so a refused fill shows that it left the token alone.
    std::string token = "previous";
};

// Low byte first, whatever the host's own order: 1234567 is 0x0012D687 and is stored as 87 D6 12
// 00.
void PutU32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void StoreToken(uint32_t tokenUser, const std::string& text)
{
    // Zeroed first, so a shorter text ends in a zero and an empty one reads as no token.
    ZegoTokenBlock block {};
    PutU32(block.raw, tokenUser);
    PutU32(block.raw + 4, 1234567);
    PutU32(block.raw + 8, 3600);
    // The smaller size keeps a long text out of the fields behind the token. The size_t cast gives
    // std::min two arguments of one type.
    std::memcpy(block.raw + ZegoTokenBlock::kTokenOffset, text.data(),
                std::min(text.size(), size_t(ZegoTokenBlock::kTokenWidth)));
    // Replaces the whole block, so nothing of the row before remains.
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
}
} // namespace

class TestZegoRoomConfig : public QObject {
    Q_OBJECT
private slots:
    void fill_data();
    void fill();
    void fullWidthTokenStaysInsideItsField();
    void nullConfigRefused();
};

void TestZegoRoomConfig::fill_data()
{
    // Streamed values must have exactly the column's type, hence 77u for uint and 77 for int.
    QTest::addColumn<uint>("tokenUser");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("user");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("reason");

    QTest::newRow("same user") << 77u << "tok-a" << 77 << true << "tok-a" << "";
    QTest::newRow("any user") << 0u << "tok-b" << 5 << true << "tok-b" << "";
    QTest::newRow("other user") << 78u << "tok-c" << 77 << false << "previous"
                                << "zego token userid mismatch token_userid:78 current_userid:77";
    QTest::newRow("empty") << 77u << "" << 77 << false << "previous" << "zego token is empty";
}

void TestZegoRoomConfig::fill()
{
    QFETCH(uint, tokenUser);
    QFETCH(QString, stored);
    QFETCH(int, user);
    QFETCH(bool, ok);
    QFETCH(QString, token);
    QFETCH(QString, reason);

    StoreToken(tokenUser, stored.toStdString());
    FakeRoomConfig config;
    std::string why = "stale";
    QCOMPARE(FillZegoRoomConfig(user, &config, &why), ok);
    // Holds for the refused rows too: the switch does not depend on the token being accepted.
    QVERIFY(config.isUserStatusNotify);
    QCOMPARE(QString::fromStdString(config.token), token);
    // Starting from "stale", an accepted token has to leave an empty reason.
    QCOMPARE(QString::fromStdString(why), reason);
    QCOMPARE(config.maxMemberCount, 0u);
    // A null reason is allowed.
    FakeRoomConfig again;
    QCOMPARE(FillZegoRoomConfig(user, &again, nullptr), ok);
}

void TestZegoRoomConfig::fullWidthTokenStaysInsideItsField()
{
    // No NUL inside the 1024-byte field: the token ends at the field, not in the CDN texts after it.
    ZegoTokenBlock block {};
    // The three leading words stay zero, so the token fits user 9, and the zero app id and expiry
    // do not prevent the fill.
    std::memset(block.raw + ZegoTokenBlock::kTokenOffset, 'k', ZegoTokenBlock::kTokenWidth);
    std::memset(block.raw + ZegoTokenBlock::kPushOffset, 'p', ZegoTokenBlock::kPushWidth);
    TDataWork::GetInstance()->SetZegoTokenBlock(block);
    FakeRoomConfig config;
    QVERIFY(FillZegoRoomConfig(9, &config, nullptr));
    // All 1024 bytes count, with none given up for a closing zero; a single 'p' would show a read
    // past the field.
    QCOMPARE(config.token, std::string(ZegoTokenBlock::kTokenWidth, 'k'));
}

void TestZegoRoomConfig::nullConfigRefused()
{
    // Valid for any user, so only the null configuration can cause the refusal.
    StoreToken(0, "tok");
    std::string why;
    // The type is spelled out because a bare nullptr gives the template nothing to deduce it from.
    QVERIFY(!FillZegoRoomConfig<FakeRoomConfig>(1, nullptr, &why));
    QVERIFY(!why.empty());
}

QTEST_GUILESS_MAIN(TestZegoRoomConfig)
#include "tst_zegoroomconfig.moc"
