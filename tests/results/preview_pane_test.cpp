// The preview pane: what it shows for a found file's bytes (text in its
// encodings, a picture, a hex view), its empty and unreadable states, and
// that nothing from the volume is ever taken as markup.

#include "gui/results/preview_pane.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <string>
#include <vector>

#include "tests/results/results_tests.h"

namespace kelvara::gui {

namespace {

// Builds the content a reader would hand to the pane. With longer set, the file's size exceeds the
// bytes held by 1000, so five bytes stand for a file of 1005; without it both are equal. Tests for
// other statuses change the returned value or fill their own.
recovery::PreviewBytes Read(const QByteArray& bytes, bool longer = false) {
  recovery::PreviewBytes content;
  content.Status = recovery::PreviewStatus::Read;
  content.Bytes.assign(bytes.begin(), bytes.end());
  content.FileSize = bytes.size() + (longer ? 1000 : 0);
  content.Longer = longer;
  return content;
}

QByteArray Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  // The painter is a temporary that ends with this statement, so painting is finished before the
  // image is saved below. The yellow quarter makes the picture more than a single colour.
  QPainter(&image).fillRect(0, 0, width / 2, height / 2, Qt::yellow);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Writes the byte order mark and then each 16-bit unit in the chosen order. A euro sign, U+20AC,
// becomes AC 20 in little-endian and 20 AC in big-endian; a character beyond U+FFFF is already two
// units in the QString and so gives four bytes.
QByteArray Utf16(const QString& text, bool little) {
  QByteArray bytes = little ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const char low = static_cast<char>(u & 0xFF);
    const char high = static_cast<char>(u >> 8);
    bytes.append(little ? low : high);
    bytes.append(little ? high : low);
  }
  return bytes;
}

}  // namespace

// Each test builds its own pane, so nothing shown in one can leak into another. Content goes in
// through Show and is read back through the pane's accessors; a function ending in _data supplies
// the rows for the test of the same name.
class PreviewPaneTest : public QObject {
  Q_OBJECT

 private slots:
  void emptyStateUntilAFileIsShownAndAfterClear() {
    PreviewPane pane;
    QCOMPARE(pane.Kind(), PreviewKind::Empty);
    QCOMPARE(pane.Message(), QString("Select a file to see its contents"));
    QCOMPARE(pane.accessibleName(), QString("Preview"));
    pane.Show("a.txt", Read("hello"));
    QCOMPARE(pane.Kind(), PreviewKind::Text);
    // Clearing after a text was shown must also drop that text and its title, not merely change
    // the kind.
    pane.Clear();
    QCOMPARE(pane.Kind(), PreviewKind::Empty);
    QCOMPARE(pane.Message(), QString("Select a file to see its contents"));
    QVERIFY(pane.ShownText().isEmpty());
    QVERIFY(pane.Title().isEmpty());
  }

  void textsInTheirEncodings_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // Mixes characters of one, two and three UTF-8 bytes with a tab, a line end and a form feed,
    // so these control characters must count as text. In UTF-16 the plain letters carry zero
    // bytes, which must not turn the view to hex.
    const QString words = QString::fromUtf8("Grüße, naïve café\r\n\tЖ 日本 €\f");
    QTest::newRow("UTF-8") << words.toUtf8() << words;
    QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + words.toUtf8() << words;
    QTest::newRow("UTF-16 little-endian") << Utf16(words, true) << words;
    QTest::newRow("UTF-16 big-endian") << Utf16(words, false) << words;
    // E9 followed by a space is not valid UTF-8, and there is no mark, so the bytes are read as
    // Windows-1252: 80 is the euro sign, 93 and 94 are the curly quotes.
    QTest::newRow("Windows-1252") << QByteArray("caf\xE9 \x80 \x93quoted\x94")
                                  << QString::fromUtf8("café € “quoted”");
  }
  void textsInTheirEncodings() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    PreviewPane pane;
    pane.Show("words.bin", Read(bytes));
    QCOMPARE(pane.Kind(), PreviewKind::Text);
    // The view ends each line with a line feed, after a carriage return too.
    QCOMPARE(pane.ShownText(), QString(shown).replace("\r\n", "\n"));
    QVERIFY(pane.Note().isEmpty());
  }

  void onlyTheBeginningOfALongTextIsShownAndSaidSo() {
    // A character cut in two by the end of the bytes read is left out, in
    // UTF-8 and in UTF-16 (a surrogate pair).
    PreviewPane pane;
    // E2 82 are the first two of the three bytes of a euro sign. They must neither appear as a
    // replacement character nor make the text fail as UTF-8. The five bytes held are announced as
    // 1 KiB, not as 0.
    pane.Show("long.txt", Read(QByteArray("abc\xE2\x82"), true));
    QCOMPARE(pane.Kind(), PreviewKind::Text);
    QCOMPARE(pane.ShownText(), QString("abc"));
    QCOMPARE(pane.Note(), QString("Only the first 1 KiB of the file are shown."));

    // The mark, two letters and a surrogate pair make 2 + 4 + 4 = 10 bytes. Dropping the last two
    // leaves the first half of the pair alone at the end, which must vanish from the text.
    pane.Show("long16.txt", Read(Utf16(QString::fromUtf8("ab\U0001F600"), true).chopped(2), true));
    QCOMPARE(pane.Kind(), PreviewKind::Text);
    QCOMPARE(pane.ShownText(), QString("ab"));

    // Bytes past 64 KiB (a "picture" that is a text) are not shown.
    const QByteArray many(100 << 10, 'x');
    // Here Longer is false and all 102400 bytes are handed over, so the pane itself has to cut at
    // 65536 and has to say so.
    pane.Show("fake.jpg", Read(many));
    QCOMPARE(pane.Kind(), PreviewKind::Text);
    QCOMPARE(pane.ShownText().size(), qsizetype{64} << 10);
    QCOMPARE(pane.Note(), QString("Only the first 64 KiB of the file are shown."));

    // Fewer bytes read of a longer file say how many.
    pane.Show("part.txt", Read(QByteArray(3000, 'y'), true));
    // 3000 bytes are 2.93 KiB, given as 3.
    QCOMPARE(pane.Note(), QString("Only the first 3 KiB of the file are shown."));

    // The same text read whole is not "only the beginning".
    pane.Show("short.txt", Read("abc"));
    // The pane still carried the note of the file before, so this also checks that a new file
    // clears it.
    QVERIFY(pane.Note().isEmpty());
  }

  void pictureFitsThePaneAndIsNeverEnlarged() {
    PreviewPane pane;
    pane.resize(800, 600);
    pane.show();
    // The fitted size depends on the laid-out pane, so the window has to be up before sizes are
    // compared.
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    pane.Show("photo.png", Read(Png(300, 200)));
    QCOMPARE(pane.Kind(), PreviewKind::Picture);
    QCOMPARE(pane.Picture().size(), QSize(300, 200));
    QCOMPARE(pane.Caption(), QString("300 x 200 pixels"));
    QCOMPARE(pane.DrawnPictureSize(), QSize(300, 200));

    // Now the width is the limit: at 160 pixels a 300 x 200 picture is about 107 high, well within
    // 400. The lower bound of 150 leaves up to ten pixels for margins.
    pane.resize(160, 400);
    QCoreApplication::processEvents();
    const QSize drawn = pane.DrawnPictureSize();
    QVERIFY(drawn.width() <= 160);
    QVERIFY(drawn.width() >= 150);
    // For 160 x 107 the difference is 321 - 320 = 1. One pixel of rounding in the height shifts it
    // by 3, hence the tolerance.
    QVERIFY(qAbs(drawn.height() * 3 - drawn.width() * 2) <= 3);  // 3:2 kept
    QVERIFY(!pane.grab().isNull());                              // paints at the fitted size
  }

  void whatIsShownComesFromTheBytesNotTheName() {
    PreviewPane pane;
    pane.Show("notes.txt", Read(Png(20, 10)));
    QCOMPARE(pane.Kind(), PreviewKind::Picture);
    pane.Show("photo.jpg", Read("plain words"));
    QCOMPARE(pane.Kind(), PreviewKind::Text);
    // A picture cut short (only its beginning read) is not drawn half made.
    pane.Show("cut.bin", Read(Png(64, 64).left(60), true));
    // The 60 bytes kept include the PNG signature and header chunk, 8 + 25 = 33 bytes, so they are
    // recognised as a picture although the rest is missing. That is why the note speaks of a
    // picture instead of the plain hex view.
    QCOMPARE(pane.Kind(), PreviewKind::Hex);
    QCOMPARE(pane.Note(), QString("This picture cannot be decoded; its first bytes:"));
  }

  void binaryBytesInHex() {
    QByteArray bytes;
    for (int i = 0; i < 20; ++i) {
      // Steps of 13 spread the 20 values from 00 to F7, giving control bytes, printable ones and
      // bytes above 7F. The zero at the start already rules out text.
      bytes.append(static_cast<char>(i * 13));
    }
    bytes[1] = 'A';
    PreviewPane pane;
    pane.Show("data.bin", Read(bytes));
    QCOMPARE(pane.Kind(), PreviewKind::Hex);
    QVERIFY(pane.Note().isEmpty());
    // Each hex line ends with a line feed, the last one too, so the empty part after it is
    // skipped.
    const QStringList lines = pane.ShownText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(
        lines[0],
        QString("00000000  00 41 1A 27 34 41 4E 5B  68 75 82 8F 9C A9 B6 C3  |.A.'4AN[hu......|"));
    // The short line is padded to the width of a full one, so its character column stays aligned.
    // Its offset is hexadecimal: 10 means byte 16.
    QCOMPARE(lines[1],
             QString("00000010  D0 DD EA F7                                       |....|"));

    // A long file: the first 64 KiB, 16 bytes a line, and said so.
    pane.Show("big.bin", Read(QByteArray(64 << 10, '\0'), true));
    QCOMPARE(pane.Kind(), PreviewKind::Hex);
    // 65536 bytes at 16 a line make 4096 lines.
    QCOMPARE(pane.ShownText().count('\n'), 4096);
    QCOMPARE(pane.Note(), QString("Only the first 64 KiB of the file are shown."));
  }

  void controlCharactersMakeHex_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The length is given because a QByteArray made from a plain C string would stop at the zero
    // byte and hold just "text".
    QTest::newRow("NUL") << QByteArray("text\0more", 9);
    QTest::newRow("escape") << QByteArray("text\x1B[0m");
    QTest::newRow("DEL") << QByteArray("text\x7F");
    // 81 is neither valid UTF-8 here nor assigned in Windows-1252, so no text reading is left.
    QTest::newRow("undefined in 1252") << QByteArray("text\x81");
    // What counts is the decoded character U+0000, not the zero bytes that plain letters have in
    // UTF-16.
    QTest::newRow("UTF-16 with a NUL") << Utf16(QString("a") + QChar(0) + "b", true);
  }
  void controlCharactersMakeHex() {
    QFETCH(QByteArray, bytes);
    PreviewPane pane;
    pane.Show("x", Read(bytes));
    QCOMPARE(pane.Kind(), PreviewKind::Hex);
  }

  void namesAndContentsWithMarkupArePlainText() {
    PreviewPane pane;
    pane.resize(600, 400);
    pane.show();
    const QString name = "<b>bold</b><img src=\"x\">.txt";
    // The entity is a second trap: read as HTML it would come out as a bare ampersand and the
    // comparison would fail.
    const QString content = "<h1>Title</h1><a href=\"http://x\">link</a> &amp;";
    pane.Show(name, Read(content.toUtf8()));
    QCoreApplication::processEvents();
    QCOMPARE(pane.Kind(), PreviewKind::Text);
    QCOMPARE(pane.Title(), name);
    QCOMPARE(pane.ShownText(), content);
    for (const QLabel* label : pane.findChildren<QLabel*>()) {
      // A QLabel left at its default format guesses whether a string is rich text, so each label
      // in the pane must be set to plain text. The search covers nested children, so a label added
      // later is checked as well.
      QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    const auto* view = pane.findChild<QPlainTextEdit*>();
    QVERIFY(view != nullptr);
    QVERIFY(view->isReadOnly());
    QCOMPARE(view->document()->toPlainText(), content);
  }

  void fileContentsNotShownSayWhy_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    using recovery::PreviewStatus;
    QTest::newRow("no data") << static_cast<int>(PreviewStatus::NoData)
                             << QString("This file holds no data.");
    QTest::newRow("no record") << static_cast<int>(PreviewStatus::NoRecord)
                               << QString(
                                      "The record of this file cannot be found: its contents "
                                      "cannot be shown.");
    QTest::newRow("unsound") << static_cast<int>(PreviewStatus::Unsound)
                             << QString(
                                    "The record of this file is damaged: its contents cannot be "
                                    "shown.");
    QTest::newRow("unreadable") << static_cast<int>(PreviewStatus::Unreadable)
                                << QString(
                                       "Parts of this file cannot be read from the volume: its "
                                       "contents are not shown.");
  }
  void fileContentsNotShownSayWhy() {
    QFETCH(int, status);
    QFETCH(QString, message);
    PreviewPane pane;
    // A readable file is shown first so that text left over from it would be noticed below.
    pane.Show("a.txt", Read("old text"));
    recovery::PreviewBytes content;
    content.Status = static_cast<recovery::PreviewStatus>(status);
    pane.Show("b.txt", content);
    QCOMPARE(pane.Kind(), PreviewKind::Message);
    QCOMPARE(pane.Message(), message);
    QCOMPARE(pane.accessibleDescription(), message);
    QVERIFY(pane.ShownText().isEmpty());
    QVERIFY(pane.Note().isEmpty());
  }

  void pictureTooLargeIsNotDecoded() {
    // The bytes are a whole, decodable picture, so it must be the status that keeps it from being
    // drawn. 40 << 20 is 40 MiB, above the 32 MiB named in the note.
    recovery::PreviewBytes content = Read(Png(40, 40), true);
    content.Status = recovery::PreviewStatus::TooLarge;
    content.FileSize = std::int64_t{40} << 20;
    PreviewPane pane;
    pane.Show("huge.png", content);
    QCOMPARE(pane.Kind(), PreviewKind::Hex);
    QCOMPARE(pane.Note(),
             QString("This picture is larger than 32 MiB and is not shown; its first bytes:"));
    QVERIFY(pane.ShownText().startsWith("00000000  89 50 4E 47"));

    // Large under a picture's name, but a text: its beginning as text.
    content.Bytes.assign(std::size_t{64} << 10, 'z');
    // The status is still TooLarge, yet the bytes decide between hex and text.
    pane.Show("huge.png", content);
    QCOMPARE(pane.Kind(), PreviewKind::Text);
    QCOMPARE(pane.Note(), QString("Only the first 64 KiB of the file are shown."));
  }

  void textsComeFromThePack() {
    const PreviewPaneTexts texts = PreviewPaneTexts::From([](shell::TextId id) {
      const std::string_view key = shell::EntryOf(id).Key;
      const QString text = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
      // Each text becomes its own key in brackets, so a wrongly assigned one shows up. The picture
      // size needs its two places, or the numbers would have nowhere to go.
      return id == shell::TextId::PreviewPictureSize ? "[%1 by %2]" : "[" + text + "]";
    });
    PreviewPane pane(texts);
    QCOMPARE(pane.Message(), QString("[Empty]"));
    QCOMPARE(pane.accessibleName(), QString("[Name]"));
    pane.SetTexts(PreviewPaneTexts::Defaults());
    pane.Show("p.png", Read(Png(8, 4)));
    QCOMPARE(pane.Caption(), QString("8 x 4 pixels"));
    // The picture is not shown again by the test; changing the texts must itself rebuild the
    // caption.
    pane.SetTexts(texts);
    QCOMPARE(pane.Caption(), QString("[8 by 4]"));  // shown again in the new texts
  }
};

}  // namespace kelvara::gui

// Hands over a factory while static objects are initialised, before main runs; the test object is
// made when that factory is called.
KELVARA_RESULTS_TEST(kelvara::gui::PreviewPaneTest);
#include "preview_pane_test.moc"
