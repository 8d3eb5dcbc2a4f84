// cardissuer: test keys and certificates for virtual card profiles.
//
//   cardissuer ca --rid A000000003 --index 92 [--algorithm RSA|SM2] [--bits 1408] [--exponent 3]
//                 [--expiry 20491231] --out ca.json
//   cardissuer capk --ca ca.json [--out capk.json]
//   cardissuer issue --ca ca.json --profile card.json [--out card.json] [--aid A0000000031010]
//                 [--issuer-key issuer.json] [--issuer-bits N] [--icc-bits 1024] [--pin-bits 1024]
//                 [--exponent 3|65537] [--issuer-id-digits 6] [--expiry MMYY] [--issuer-serial hex]
//                 [--icc-serial hex] [--dac hex] [--icc] [--pin-key] [--sfi N]
//
// Details: platform/card/README.md.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "CaKeyFile.h"
#include "CardCrypto.h"
#include "ProfileIssuer.h"

namespace {

using vcard::ProfileError;

const char kUsage[] =
    "usage:\n"
    "  cardissuer ca --rid RID --index IDX [--algorithm RSA|SM2] [--bits N] [--exponent 3|65537]\n"
    "                [--expiry YYYYMMDD] --out FILE\n"
    "  cardissuer capk --ca FILE [--out FILE]\n"
    "  cardissuer issue --ca FILE --profile FILE [--out FILE] [--aid AID] [--issuer-key FILE]\n"
    "                [--issuer-bits N] [--icc-bits N] [--pin-bits N] [--exponent 3|65537]\n"
    "                [--issuer-id-digits 3..8] [--expiry MMYY] [--issuer-serial HEX] [--icc-serial HEX]\n"
    "                [--dac HEX] [--icc] [--pin-key] [--sfi N]\n";

// Options that stand alone. parse stores "1" for them and consumes no value, so a new switch that
// is not listed here would swallow the argument after it.
const char* const kFlags[] = {"--icc", "--pin-key"};

// The options of one command, keyed by their full name with the dashes, as in "--ca". A command
// pulls out what it needs, and a missing or malformed option surfaces as a ProfileError that main
// prints.
struct Arguments {
  std::map<std::string, std::string> values;
  bool has(const std::string& k) const { return values.count(k) != 0; }
  std::string get(const std::string& k, const std::string& fallback = "") const {
    auto it = values.find(k);
    return it == values.end() ? fallback : it->second;
  }
  std::string required(const std::string& k) const {
    if (!has(k)) throw ProfileError("option " + k + ": missing");
    return get(k);
  }
  // Reads a decimal number from 0 to 100000, a range that admits the exponent 65537 and fits an
  // int. An absent option gives the fallback. "12x" throws because strtol stops at the x, and an
  // overflowing value throws because strtol clamps it far above the limit.
  int number(const std::string& k, int fallback) const {
    if (!has(k)) return fallback;
    char* end = nullptr;
    long v = std::strtol(get(k).c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || get(k).empty() || v < 0 || v > 100000) {
      throw ProfileError("option " + k + ": '" + get(k) + "' is not a number");
    }
    return static_cast<int>(v);
  }
};

// Collects the options from argv[first] onwards. A repeated option keeps its last value.
Arguments parse(int argc, char** argv, int first) {
  Arguments a;
  for (int i = first; i < argc; ++i) {
    std::string k = argv[i];
    if (k.rfind("--", 0) != 0) throw ProfileError("argument '" + k + "': options start with --");
    bool flag = false;
    for (const char* f : kFlags) flag = flag || k == f;
    if (flag) {
      a.values[k] = "1";
    } else {
      if (i + 1 >= argc) throw ProfileError("option " + k + ": needs a value");
      // The increment steps over the value, so the loop resumes at the next option. The value is
      // taken as it stands, even if it begins with dashes.
      a.values[k] = argv[++i];
    }
  }
  return a;
}

// Treating an empty path like "-" lets a command pass on an optional path without testing it
// first.
void write(const std::string& path, const std::string& text) {
  if (path.empty() || path == "-") {
    std::fputs(text.c_str(), stdout);
  } else {
    cardissuer::writeTextFile(path, text);
  }
}

// Builds a certification-authority key record and writes it as JSON. The identifying fields are
// checked before a key is generated, so a mistyped RID or index costs no key generation.
int commandCa(const Arguments& a) {
  cardissuer::CaKey key;
  std::string algorithm = a.get("--algorithm", "RSA");
  if (algorithm != "RSA" && algorithm != "SM2") throw ProfileError("option --algorithm: RSA or SM2");
  key.record.sm2 = algorithm == "SM2";
  // parseHex fills the record directly, so the size check here is what holds the RID to exactly 5
  // bytes: A000000003 passes, A0000000 does not.
  if (!vcard::parseHex(a.required("--rid"), key.record.rid) || key.record.rid.size() != 5) {
    throw ProfileError("option --rid: 5 bytes in hexadecimal");
  }
  if (!vcard::parseHex(a.required("--index"), key.record.index) || key.record.index.size() != 1) {
    throw ProfileError("option --index: 1 byte in hexadecimal");
  }
  if (!vcard::parseHex(a.get("--expiry", "20491231"), key.record.expiry) || key.record.expiry.size() != 4) {
    throw ProfileError("option --expiry: YYYYMMDD");
  }
  if (key.record.sm2) {
    key.sm2 = vcard::generateSm2Key();
    // For SM2 the modulus field carries the public key, and --bits and --exponent are not
    // consulted.
    key.record.modulus = key.sm2.publicKey;
  } else {
    int bits = a.number("--bits", 1408);
    int exponent = a.number("--exponent", 3);
    // A multiple of 8 makes the modulus fill whole bytes: 1408 bits give 176 bytes.
    if (bits % 8 != 0 || bits < 512 || bits > 1984) throw ProfileError("option --bits: a multiple of 8 from 512 to 1984");
    if (exponent != 3 && exponent != 65537) throw ProfileError("option --exponent: 3 or 65537");
    key.rsa = vcard::generateRsaKey(bits, static_cast<unsigned long>(exponent));
    // An empty modulus marks a failed generation, so it is tested before anything is written.
    if (key.rsa.modulus.empty()) throw ProfileError("key generation failed");
    key.record.modulus = key.rsa.modulus;
    key.record.exponent = key.rsa.publicExponent;
  }
  write(a.required("--out"), cardissuer::caKeyJson(key).dump(2) + "\n");
  return 0;
}

// Passes only key.record to the JSON writer, not the rsa or sm2 key pair beside it, and prints to
// standard output unless --out names a file.
int commandCapk(const Arguments& a) {
  cardissuer::CaKey key = cardissuer::readCaKey(a.required("--ca"));
  write(a.get("--out", "-"), cardissuer::caPublicKeyJson(key.record).dump(2) + "\n");
  return 0;
}

// Translates the command line into IssueOptions and leaves the work to issueIntoProfile, whose
// returned lines become the report on standard output.
int commandIssue(const Arguments& a) {
  cardissuer::IssueOptions o;
  o.caPath = a.required("--ca");
  o.profilePath = a.required("--profile");
  o.outPath = a.get("--out");
  o.aid = a.get("--aid");
  o.issuerKeyPath = a.get("--issuer-key");
  o.issuerBits = a.number("--issuer-bits", 0);
  // The fallback is the field's own initial value, so the defaults for these options live in
  // IssueOptions and not here.
  o.iccBits = a.number("--icc-bits", o.iccBits);
  o.pinBits = a.number("--pin-bits", o.pinBits);
  int exponent = a.number("--exponent", 3);
  if (exponent != 3 && exponent != 65537) throw ProfileError("option --exponent: 3 or 65537");
  o.exponent = static_cast<unsigned long>(exponent);
  o.issuerIdDigits = a.number("--issuer-id-digits", o.issuerIdDigits);
  o.expiry = a.get("--expiry", o.expiry);
  o.issuerSerial = a.get("--issuer-serial", o.issuerSerial);
  o.iccSerial = a.get("--icc-serial", o.iccSerial);
  o.dac = a.get("--dac", o.dac);
  o.forceIcc = a.has("--icc");
  o.pinKey = a.has("--pin-key");
  o.sfi = a.number("--sfi", 0);
  for (const std::string& line : cardissuer::issueIntoProfile(o)) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

// Exit codes: 0 on success, 2 for a missing or unknown command, 1 for any exception, including
// those parse throws before the command name is looked at.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string command = argv[1];
  try {
    Arguments a = parse(argc, argv, 2);
    if (command == "ca") return commandCa(a);
    if (command == "capk") return commandCapk(a);
    if (command == "issue") return commandIssue(a);
    std::fprintf(stderr, "cardissuer: unknown command '%s'\n%s", command.c_str(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cardissuer: %s\n", e.what());
    return 1;
  }
}
