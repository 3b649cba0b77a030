// Blowfish, Base64 and password scrambling, checked against the openssl
// command line, coreutils base64 and Python's base64 and cryptography.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/settings/base64.h"
#include "core/settings/blowfish.h"
#include "core/settings/setting_scramble.h"
#include "core/testing/test_support.h"

namespace {

using movra_testing::ReadCommand;

std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

std::string WriteTemp(const std::string& content) {
  char path[] = "/tmp/movra_scramble_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
  close(fd);
  return path;
}

// The bytes of each 4-byte half reversed (our halves are little-endian, the
// reference cipher's big-endian).
std::string SwapHalves(std::string bytes) {
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::swap(bytes[i], bytes[i + 3]);
    std::swap(bytes[i + 1], bytes[i + 2]);
  }
  return bytes;
}

std::string Scramble(const char* text) {
  LStringLongTemplate<char> out;
  LSettingEncrypt(out, text);
  return std::string(out.GetText(), out.GetLength());
}

class ScrambleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kLSettingPassPhraseEnvironment);
    // An empty settings folder, so the pass phrase is the default one.
    folder = movra_testing::MakeTempFolder("movra_scramble_config");
    ASSERT_FALSE(folder.empty());
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(kLSettingPassPhraseEnvironment);
    movra_testing::RemoveTree(folder);
  }
  std::string folder;
};

}  // namespace

// Published Blowfish vectors (big-endian halves) through the block functions.
TEST(BlowFish, PublishedVectors) {
  struct Case {
    unsigned char key[8];
    uint32_t plainLeft, plainRight, cipherLeft, cipherRight;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0x4EF99745, 0x6198DD78},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFFFFFF, 0x51866FD5, 0xB85ECB8A},
      {{0x30, 0, 0, 0, 0, 0, 0, 0}, 0x10000000, 0x00000001, 0x7D856F9A, 0x613063F2},
  };
  for (const Case& c : cases) {
    LBlowFish cipher;
    cipher.SetKey(c.key, 8);
    uint32_t left = c.plainLeft, right = c.plainRight;
    cipher.Blowfish_encipher(left, right);
    EXPECT_EQ(left, c.cipherLeft);
    EXPECT_EQ(right, c.cipherRight);
    cipher.Blowfish_decipher(left, right);
    EXPECT_EQ(left, c.plainLeft);
    EXPECT_EQ(right, c.plainRight);
  }
}

// Encode against openssl's bf-ecb for keys of several lengths; the halves
// are little-endian in memory, so the reference sees them byte-swapped.
TEST(BlowFish, EncodeMatchesOpenSsl) {
  const char* keys[] = {"k", "0123456789abcdef", "sixteen-byte-key", "abcd"};
  std::string plain;
  for (int i = 0; i < 64; i++) plain += char(i * 37 + 11);
  for (const char* key : keys) {
    // openssl takes exactly 16 key bytes: shorter keys are repeated to 16,
    // which the cyclic key schedule treats the same way.
    std::string key16;
    while (key16.size() < 16) key16 += key;
    key16.resize(16);
    if (16 % strlen(key) != 0) continue;
    LBlowFish cipher;
    cipher.SetKey(key);
    std::string ours = plain;
    cipher.Encode(ours.data(), ours.size());
    std::string input = WriteTemp(SwapHalves(plain));
    std::string reference = ReadCommand("openssl enc -e -bf-ecb -nopad -K " + Hex(key16) + " -in " + input +
                                       " -provider legacy -provider default");
    unlink(input.c_str());
    ASSERT_EQ(reference.size(), plain.size()) << "openssl bf-ecb unavailable?";
    EXPECT_EQ(SwapHalves(reference), ours) << key;
    cipher.Decode(ours.data(), ours.size());
    EXPECT_EQ(ours, plain);
  }
}

TEST(BlowFish, EmptyKeyChangesNothing) {
  LBlowFish keyed;
  keyed.SetKey("secret");
  LBlowFish again = keyed;
  again.SetKey("");
  again.SetKey(static_cast<const char*>(nullptr));
  EXPECT_EQ(memcmp(keyed.P, again.P, sizeof keyed.P), 0);
  EXPECT_EQ(memcmp(keyed.S, again.S, sizeof keyed.S), 0);
}

TEST(Base64, MatchesPython) {
  std::string data;
  for (int i = 0; i < 200; i++) data += char(i * 7 + 3);
  for (size_t length : {0, 1, 2, 3, 56, 57, 58, 114, 200}) {
    LStringLongTemplate<char> ours;
    Base64EncodeString((const unsigned char*)data.data(), length, ours, LBase64NoLineBreaks);
    std::string input = WriteTemp(data.substr(0, length));
    std::string reference = ReadCommand(
        "/usr/bin/python3 -c 'import base64,sys; sys.stdout.write(base64.b64encode(open(sys.argv[1],\"rb\").read()).decode())' " +
        input);
    unlink(input.c_str());
    EXPECT_EQ(std::string(ours.GetText()), reference) << length;
    LVector<unsigned char> decoded;
    LBase64Decode(ours.GetText(), ours.GetLength(), decoded);
    EXPECT_EQ(std::string((const char*)decoded.data, decoded.size), data.substr(0, length));
  }
}

TEST(Base64, LineBreaksAndPadding) {
  unsigned char bytes[58];
  for (int i = 0; i < 58; i++) bytes[i] = (unsigned char)(i * 13);
  struct Case {
    uint64_t length;
    int flags;
    size_t expectedLength;
    const char* ending;
  } cases[] = {
      {57, 0, 78, "\r\n"},                        // one full line, break after it
      {57, LBase64NoLineBreaks, 76, nullptr},     // the same 76 characters alone
      {58, 0, 82, "=="},                          // full line, break, 4 more
      {58, LBase64NoPadding, 80, nullptr},        // no '=' after the last group
      {1, 0, 4, "=="},
      {2, LBase64NoPadding, 3, nullptr},
  };
  for (const Case& c : cases) {
    LStringLongTemplate<char> out;
    Base64EncodeString(bytes, c.length, out, c.flags);
    std::string text(out.GetText(), out.GetLength());
    EXPECT_EQ(text.size(), c.expectedLength) << c.length << " " << c.flags;
    if (c.ending) {
      EXPECT_EQ(text.substr(text.size() - strlen(c.ending)), c.ending);
    }
    if (c.length == 58 && c.flags == 0) {
      EXPECT_EQ(text.substr(76, 2), "\r\n");
    }
    EXPECT_LE(int(text.size()), Base64EncodeGetRequiredLength(int(c.length), unsigned(c.flags)));
  }
}

TEST(Base64, DecodeCharTable) {
  EXPECT_EQ(DecodeBase64Char('A'), 0);
  EXPECT_EQ(DecodeBase64Char('z'), 51);
  EXPECT_EQ(DecodeBase64Char('9'), 61);
  EXPECT_EQ(DecodeBase64Char('+'), 62);
  EXPECT_EQ(DecodeBase64Char('/'), 63);
  EXPECT_EQ(DecodeBase64Char('='), -1);
  EXPECT_EQ(DecodeBase64Char('\r'), -1);
  EXPECT_EQ(DecodeBase64Char(0xC3), -1);
}

TEST_F(ScrambleTest, BlockSizes) {
  struct Case {
    std::string text;
    size_t enciphered;
  } cases[] = {{"abc", 8}, {"12345678", 16}, {std::string(56, 'x'), 64}, {std::string(183, 'p'), 184}};
  for (const Case& c : cases) {
    std::string scrambled = Scramble(c.text.c_str());
    LVector<unsigned char> decoded;
    LBase64Decode(scrambled.data(), scrambled.size(), decoded);
    EXPECT_EQ(decoded.size, c.enciphered) << c.text;
    if (c.text == "abc") {
      EXPECT_EQ(scrambled.size(), 12u);
      EXPECT_EQ(scrambled.back(), '=');
    }
    if (c.enciphered >= 57) {
      EXPECT_EQ(scrambled.substr(76, 2), "\r\n");
    }
    LStringLongTemplate<char> back(scrambled.c_str());
    LSettingDecrypt(back);
    EXPECT_EQ(std::string(back.GetText()), c.text);
    // The 260-byte form.
    char buffer[260];
    ASSERT_LT(scrambled.size(), sizeof buffer);
    memcpy(buffer, scrambled.c_str(), scrambled.size() + 1);
    LSettingDecrypt(buffer);
    EXPECT_EQ(std::string(buffer), c.text);
  }
  // 183 plain bytes are the most whose scrambled text fits 259 characters.
  EXPECT_EQ(Scramble(std::string(183, 'p').c_str()).size(), 254u);
  EXPECT_EQ(Scramble(std::string(184, 'p').c_str()).size(), 262u);
}

TEST_F(ScrambleTest, EmptyAndNull) {
  EXPECT_EQ(Scramble(""), "");
  EXPECT_EQ(Scramble(nullptr), "");
  LStringLongTemplate<char> empty;
  LSettingDecrypt(empty);
  EXPECT_TRUE(empty.IsEmpty());
  LSettingDecrypt(static_cast<char*>(nullptr));
}

TEST_F(ScrambleTest, LongTextRoundTrip) {
  std::string text;
  for (int i = 0; i < 5000; i++) text += char('a' + i % 26);
  text += "\xC3\xA9\xE2\x82\xAC";
  LStringLongTemplate<char> scrambled;
  LSettingEncrypt(scrambled, text.c_str());
  LSettingDecrypt(scrambled);
  EXPECT_EQ(std::string(scrambled.GetText()), text);
}

// A damaged scrambled text in a small buffer never deciphers beyond it.
TEST_F(ScrambleTest, DamagedTextStaysInItsBuffer) {
  char small[6] = "QUJD";  // three bytes that decipher as an 8-byte block
  char guard[4] = {'G', 'G', 'G', 0};
  LSettingDecrypt(small);
  EXPECT_LE(strlen(small), 4u);
  EXPECT_STREQ(guard, "GGG");
}

// The stored form decodes with coreutils base64 and deciphers with openssl
// bf-ecb to the text, its NUL and zero padding (halves byte-swapped). The
// pass phrase comes from the environment here because openssl's bf-ecb
// takes exactly 16 key bytes.
TEST_F(ScrambleTest, DecipheredByOpenSsl) {
  const char* phrase = "fedcba9876543210";
  setenv(kLSettingPassPhraseEnvironment, phrase, 1);
  for (std::string text : {std::string("abc"), std::string("pa55 w0rd!"), std::string(100, 'q') + "end"}) {
    std::string scrambled = Scramble(text.c_str());
    std::string input = WriteTemp(scrambled);
    std::string enciphered = ReadCommand("base64 -d -i " + input);
    unlink(input.c_str());
    ASSERT_EQ(enciphered.size() % 8, 0u);
    // The reference cipher reads big-endian halves: swap on the way in and out.
    std::string swapped = WriteTemp(SwapHalves(enciphered));
    std::string deciphered = ReadCommand("openssl enc -d -bf-ecb -nopad -K " + Hex(phrase) + " -in " + swapped +
                                        " -provider legacy -provider default");
    unlink(swapped.c_str());
    std::string expected = text;
    expected.resize((text.size() / 8 + 1) * 8, '\0');
    EXPECT_EQ(SwapHalves(deciphered), expected) << text;
  }
}

// With the default 17-character pass phrase (which openssl's command line
// cannot take), Python's cryptography package is the reference.
TEST_F(ScrambleTest, DefaultPhraseMatchesPythonCryptography) {
  char phrase[260];
  LSettingGetPassPhrase(phrase);
  ASSERT_STREQ(phrase, "mutualkeyphrase47");
  std::string text = "The quick brown fox jumps over the lazy dog 0123456789";
  std::string scrambled = Scramble(text.c_str());
  std::string input = WriteTemp(scrambled);
  const char* script =
      "import base64,sys,warnings\n"
      "warnings.simplefilter('ignore')\n"
      "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
      "data = base64.b64decode(open(sys.argv[1],'rb').read().replace(b'\\r\\n', b''))\n"
      "swap = lambda b: b''.join(b[i:i+4][::-1] for i in range(0, len(b), 4))\n"
      "d = Cipher(algorithms.Blowfish(b'mutualkeyphrase47'), modes.ECB()).decryptor()\n"
      "sys.stdout.buffer.write(swap(d.update(swap(data)) + d.finalize()))\n";
  std::string scriptPath = WriteTemp(script);
  std::string deciphered = ReadCommand("/usr/bin/python3 " + scriptPath + " " + input);
  unlink(input.c_str());
  unlink(scriptPath.c_str());
  std::string expected = text;
  expected.resize((text.size() / 8 + 1) * 8, '\0');
  EXPECT_EQ(deciphered, expected);
}
