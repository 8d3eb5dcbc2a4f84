/*
 * Issues the offline authentication data of one application and writes it into the card profile.
 * The profile is edited as JSON, while a typed model parsed from that JSON after the clean-up
 * supplies the records, AFL and AIP that get signed. The order matters: output of an earlier run
 * is removed first, static data is collected next, then the authority signs the issuer key and the
 * issuer key signs the static data and card keys. The resulting objects are packed into records
 * under an SFI of their own, and the profile is loaded once more before it is saved.
 */
#include "ProfileIssuer.h"

#include <fstream>
#include <set>

#include "CaKeyFile.h"
#include "CardCrypto.h"
#include "EmvSignatures.h"
#include "ProfileLoader.h"

namespace cardissuer {

using vcard::append;
using vcard::Bytes;
using vcard::JsonFields;
using vcard::ProfileError;
using vcard::Tag;
using vcard::toHex;

namespace {

// Marks the records this code wrote, so that a later run can find and replace them. If the text
// changes, records with the old note count as the profile's own and their tags make the run fail.
const char kIssuedNote[] = "written by cardissuer";
const Tag kIssuedTags[] = {0x8F, 0x90, 0x92, 0x9F32, 0x93, 0x9F46, 0x9F47, 0x9F48, 0x9F2D, 0x9F2E, 0x9F2F};
const size_t kRecordRoom = 252;  // value bytes of one record template 70

Bytes hexOption(const std::string& text, size_t length, const char* option) {
  Bytes b;
  if (!vcard::parseHex(text, b) || b.size() != length) {
    throw ProfileError(std::string("option ") + option + ": '" + text + "' must be " + std::to_string(length) +
                       " bytes in hexadecimal");
  }
  return b;
}

// Hexadecimal parsing lets digits A to F through, so each half byte is checked as a decimal digit.
// "1249" gives bytes 12 49 and month 1 * 10 + 2 = 12; "1349" gives month 13 and is refused.
Bytes expiryOption(const std::string& text) {
  Bytes b = hexOption(text, 2, "--expiry");
  int month = (b[0] >> 4) * 10 + (b[0] & 0x0F);
  if ((b[0] >> 4) > 9 || (b[0] & 0x0F) > 9 || (b[1] >> 4) > 9 || (b[1] & 0x0F) > 9 || month < 1 || month > 12) {
    throw ProfileError("option --expiry: '" + text + "' is not MMYY");
  }
  return b;
}

bool fileExists(const std::string& path) { return std::ifstream(path).good(); }

// The order of objects is the order in which they are packed into records. A key that was not
// issued stays a null Json, which is how the end of issueIntoProfile knows to leave it out.
struct Issued {
  std::vector<std::pair<Tag, Bytes>> objects;
  Json iccKey, pinKey, issuerPublic;
};

// Holds only the public part. The issuer's private key never enters the profile; it outlives the
// run only in the file named by issuerKeyPath.
Json issuerPublicJson(const SigningKey& k) {
  Json j;
  j["algorithm"] = k.sm2 ? "SM2" : "RSA";
  if (k.sm2) {
    j["publicKey"] = toHex(k.sm2Key.publicKey);
  } else {
    j["modulus"] = toHex(k.rsa.modulus);
    j["exponent"] = toHex(k.rsa.publicExponent);
  }
  return j;
}

}  // namespace

std::vector<std::string> issueIntoProfile(const IssueOptions& o) {
  std::vector<std::string> report;
  const std::string out = o.outPath.empty() ? o.profilePath : o.outPath;
  CaKey ca = readCaKey(o.caPath);
  JsonFields f(o.profilePath);
  std::string text = readTextFile(o.profilePath);
  vcard::LoadedProfile checked = vcard::readProfile(text, o.profilePath, false);
  // Also guards the std::get on the model further down, which would throw for the other kind of
  // profile.
  if (!std::holds_alternative<vcard::CardProfileData>(checked)) f.fail("kind", "a replay profile has no keys to issue");
  Json root = Json::parse(text);

  // The application.
  Json& apps = root["applications"];
  // The size of the array stands for "not found". AIDs are compared as bytes, and a later match
  // replaces an earlier one.
  size_t index = apps.size();
  if (o.aid.empty()) {
    index = 0;
  } else {
    Bytes wanted;
    if (!vcard::parseHex(o.aid, wanted) || wanted.empty()) throw ProfileError("option --aid: '" + o.aid + "' is not hexadecimal");
    for (size_t i = 0; i < apps.size(); ++i) {
      Bytes aid;
      vcard::parseHex(apps[i]["aid"].get<std::string>(), aid);
      if (aid == wanted) index = i;
    }
    if (index == apps.size()) f.fail("applications", "no application has the AID " + o.aid);
  }
  const std::string appPath = JsonFields::index("applications", index);
  Json& app = apps[index];

  // Records written by an earlier run go, with their AFL entries.
  std::set<int> oldSfis;
  if (app.contains("records")) {
    Json& records = app["records"];
    // Runs backwards because erasing an element shifts those after it; the indexes still to be
    // visited stay valid.
    for (size_t i = records.size(); i > 0; --i) {
      const Json& r = records[i - 1];
      if (r.contains("note") && r["note"] == kIssuedNote) {
        oldSfis.insert(r["sfi"].get<int>());
        records.erase(i - 1);
      }
    }
  }
  if (!oldSfis.empty()) {
    Bytes afl, kept;
    vcard::parseHex(app["gpo"]["afl"].get<std::string>(), afl);
    for (size_t i = 0; i + 4 <= afl.size(); i += 4) {
      // The upper five bits of an entry's first byte are the SFI, so 10 means SFI 2. Whole SFIs
      // can be dropped because issued records go only into an SFI that held no others.
      if (!oldSfis.count(afl[i] >> 3)) kept.insert(kept.end(), afl.begin() + static_cast<long>(i), afl.begin() + static_cast<long>(i + 4));
    }
    app["gpo"]["afl"] = toHex(kept);
  }
  // Parsed again after the removal, so that the tag check, the static data and the search for a
  // free SFI see only the profile's own records. The reference a points into this model, and later
  // edits of the JSON do not reach it.
  vcard::CardProfileData model = std::get<vcard::CardProfileData>(vcard::readProfile(root.dump(), o.profilePath, false));
  const vcard::Application& a = model.applications[index];

  for (const auto& [key, record] : a.records) {
    for (Tag t : kIssuedTags) {
      vcard::TlvItem item;
      if (vcard::findTlv(record.data(), record.size(), t, item)) {
        f.fail(appPath + ".records", "SFI " + std::to_string(key.first) + " record " + std::to_string(key.second) +
                                         " already holds " + toHex(vcard::encodeTag(t)) +
                                         "; cardissuer writes the authentication data itself");
      }
    }
  }

  // PAN and issuer identifier.
  Bytes pan;
  for (const auto& [key, record] : a.records) {
    vcard::TlvItem item;
    if (pan.empty() && vcard::findTlv(record.data(), record.size(), 0x5A, item)) pan.assign(item.value, item.value + item.length);
  }
  // The upper limit of 10 bytes lets the resize to pan10 below only pad, never cut. An 8-byte PAN
  // gets two bytes FF.
  if (pan.empty() || pan.size() > 10) f.fail(appPath + ".records", "no record holds a PAN (5A) of 1 to 10 bytes");
  std::string digits = toHex(pan);
  while (!digits.empty() && digits.back() == 'F') digits.pop_back();
  if (o.issuerIdDigits < 3 || o.issuerIdDigits > 8 || static_cast<size_t>(o.issuerIdDigits) > digits.size()) {
    throw ProfileError("option --issuer-id-digits: must be 3 to 8 and no more than the PAN's digits");
  }
  std::string idText = digits.substr(0, static_cast<size_t>(o.issuerIdDigits));
  // PAN digits 1234567890123456 with 6 issuer digits give "123456", padded to "123456FF" and so to
  // the bytes 12 34 56 FF.
  idText.resize(8, 'F');
  Bytes issuerId;
  vcard::parseHex(idText, issuerId);
  Bytes pan10 = pan;
  pan10.resize(10, 0xFF);

  // Static data to be authenticated (EMV 4.3 Book 3 10.3): the records the AFL flags, then the
  // AIP when 9F4A lists it.
  Bytes staticData;
  // Of each four-byte entry the last byte counts the signed records from the first one on: 08 01
  // 03 02 is SFI 1, records 1 to 3, with 1 and 2 signed. They are joined in AFL order, since a
  // terminal builds the same bytes in that order and another order would break the signatures.
  for (size_t i = 0; i + 4 <= a.afl.size(); i += 4) {
    int sfi = a.afl[i] >> 3, first = a.afl[i + 1], oda = a.afl[i + 3];
    for (int r = first; r < first + oda; ++r) {
      const Bytes& record = a.records.at({sfi, r});
      // For SFI 1 to 10 only the value inside template 70 is signed, without tag and length.
      // Records of higher SFIs are signed whole, so they need no such template.
      if (sfi <= 10) {
        vcard::TlvItem item;
        if (!vcard::readTlv(record.data(), record.size(), item) || item.tag != 0x70 ||
            item.headerLength + item.length != record.size()) {
          f.fail(appPath + ".records", "SFI " + std::to_string(sfi) + " record " + std::to_string(r) +
                                           " is signed for data authentication but is not one 70 template");
        }
        staticData.insert(staticData.end(), item.value, item.value + item.length);
      } else {
        append(staticData, record);
      }
    }
  }
  for (const auto& [key, record] : a.records) {
    vcard::TlvItem item;
    if (vcard::findTlv(record.data(), record.size(), 0x9F4A, item)) {
      if (item.length != 1 || item.value[0] != 0x82) {
        f.fail(appPath + ".records", "9F4A must be the one byte 82 (the AIP) for the data to be signed");
      }
      append(staticData, a.aip);
      break;
    }
  }

  // The mask 21 joins the DDA and CDA bits, as both need an ICC key. Byte 7C asks for SDA and an
  // ICC key; 5C asks for SDA only.
  bool sda = (a.aip[0] & 0x40) != 0;
  bool icc = (a.aip[0] & 0x21) != 0 || a.fdda || o.forceIcc;
  bool pin = o.pinKey;
  if (!sda && !icc && !pin) {
    f.fail(appPath + ".gpo.aip", "asks for no offline data authentication (byte 1: SDA 40, DDA 20, CDA 01); "
                                 "use --icc or --pin-key to issue keys anyway");
  }
  bool sm = ca.record.sm2;
  if (pin && sm) throw ProfileError(o.caPath + ": algorithm: PIN encipherment keys are RSA, this authority is SM2");

  // Issuer key: reused from a file, or new (and kept in the file when one is named).
  SigningKey issuer;
  // Used only for RSA: a modulus of 176 bytes gives 1408 bits, the default and the upper limit for
  // a new issuer key.
  int caBits = static_cast<int>(ca.record.modulus.size() * 8);
  if (!o.issuerKeyPath.empty() && fileExists(o.issuerKeyPath)) {
    issuer = readSigningKey(o.issuerKeyPath);
    if (issuer.sm2 != sm) throw ProfileError(o.issuerKeyPath + ": algorithm: differs from the authority's");
    if (!sm && issuer.rsa.modulus.size() > ca.record.modulus.size()) {
      throw ProfileError(o.issuerKeyPath + ": modulus: longer than the authority's");
    }
  } else {
    issuer.sm2 = sm;
    if (sm) {
      issuer.sm2Key = vcard::generateSm2Key();
    } else {
      int bits = o.issuerBits != 0 ? o.issuerBits : caBits;
      if (bits % 8 != 0 || bits < 512 || bits > caBits) {
        throw ProfileError("option --issuer-bits: must be a multiple of 8 from 512 to the authority's " + std::to_string(caBits));
      }
      issuer.rsa = vcard::generateRsaKey(bits, o.exponent);
      if (issuer.rsa.modulus.empty()) throw ProfileError("issuer key: generation failed");
    }
    // Saved as soon as it is generated, so the next run with this path takes the reading branch
    // and cards can share one issuer.
    if (!o.issuerKeyPath.empty()) writeTextFile(o.issuerKeyPath, signingKeyJson(issuer, "issuer-key").dump(2) + "\n");
  }
  int issuerBits = sm ? 256 : static_cast<int>(issuer.rsa.modulus.size() * 8);
  // For RSA both sizes are checked even if only one key or none is issued. With an issuer key of
  // 768 bits, both options must be lowered from their default of 1024.
  for (auto [bits, option] : {std::make_pair(o.iccBits, "--icc-bits"), std::make_pair(o.pinBits, "--pin-bits")}) {
    if (!sm && (bits % 8 != 0 || bits < 512 || bits > issuerBits)) {
      throw ProfileError(std::string("option ") + option + ": must be a multiple of 8 from 512 to the issuer's " +
                         std::to_string(issuerBits));
    }
  }

  Bytes expiry = expiryOption(o.expiry);
  Bytes issuerSerial = hexOption(o.issuerSerial, 3, "--issuer-serial");
  Bytes iccSerial = hexOption(o.iccSerial, 3, "--icc-serial");
  Bytes dac = hexOption(o.dac, 2, "--dac");

  Issued issued;
  // An empty value from a certificate or signature builder means failure and stops the run.
  // Remainders bypass this check, because an empty remainder is normal when the whole key fits
  // into the certificate.
  auto add = [&](Tag t, const Bytes& v, const char* what) {
    if (v.empty()) throw ProfileError(std::string(what) + ": could not be built for these key sizes");
    issued.objects.emplace_back(t, v);
  };
  issued.objects.emplace_back(0x8F, ca.record.index);
  if (!sm) {
    vcard::RsaCertificate cert = vcard::rsaIssuerCertificate(ca.rsa, issuerId, expiry, issuerSerial,
                                                             issuer.rsa.modulus, issuer.rsa.publicExponent);
    add(0x90, cert.certificate, "issuer public key certificate");
    if (!cert.remainder.empty()) issued.objects.emplace_back(0x92, cert.remainder);
    issued.objects.emplace_back(0x9F32, issuer.rsa.publicExponent);
    report.push_back("issuer key: RSA " + std::to_string(issuerBits) + " bits; certificate 90 of " +
                     std::to_string(cert.certificate.size()) + " bytes" +
                     (cert.remainder.empty() ? "" : ", remainder 92 of " + std::to_string(cert.remainder.size()) + " bytes"));
    if (sda) {
      add(0x93, vcard::rsaSignedStaticData(issuer.rsa, dac, staticData), "signed static application data");
      report.push_back("SDA: signed static application data 93 over " + std::to_string(staticData.size()) + " bytes");
    }
    if (icc) {
      vcard::RsaKey key = vcard::generateRsaKey(o.iccBits, o.exponent);
      // The static data goes into this certificate, so a later change to a signed record or to a
      // signed AIP invalidates it and the profile must be issued again.
      vcard::RsaCertificate c = vcard::rsaIccCertificate(issuer.rsa, pan10, expiry, iccSerial, key.modulus,
                                                         key.publicExponent, staticData);
      add(0x9F46, c.certificate, "ICC public key certificate");
      issued.objects.emplace_back(0x9F47, key.publicExponent);
      if (!c.remainder.empty()) issued.objects.emplace_back(0x9F48, c.remainder);
      issued.iccKey = rsaKeyJson(key);
      report.push_back("ICC key: RSA " + std::to_string(o.iccBits) + " bits; certificate 9F46 over " +
                       std::to_string(staticData.size()) + " bytes of static data");
    }
    if (pin) {
      vcard::RsaKey key = vcard::generateRsaKey(o.pinBits, o.exponent);
      // The PIN key's certificate is built over no static data, unlike the ICC certificate, though
      // it shares the PAN, expiry and serial number with it.
      vcard::RsaCertificate c = vcard::rsaIccCertificate(issuer.rsa, pan10, expiry, iccSerial, key.modulus,
                                                         key.publicExponent, {});
      add(0x9F2D, c.certificate, "ICC PIN encipherment public key certificate");
      issued.objects.emplace_back(0x9F2E, key.publicExponent);
      if (!c.remainder.empty()) issued.objects.emplace_back(0x9F2F, c.remainder);
      issued.pinKey = rsaKeyJson(key);
      report.push_back("ICC PIN encipherment key: RSA " + std::to_string(o.pinBits) + " bits; certificate 9F2D");
    }
  } else {
    // In the SM2 branch no remainder or exponent objects are written; each certificate is a single
    // object.
    add(0x90, vcard::smIssuerCertificate(ca.sm2, issuerId, expiry, issuerSerial, issuer.sm2Key.publicKey),
        "SM issuer public key certificate");
    report.push_back("issuer key: SM2; certificate 90 (format 12)");
    if (sda) {
      add(0x93, vcard::smSignedStaticData(issuer.sm2Key, dac, staticData), "SM signed static application data");
      report.push_back("SDA: signed static application data 93 (format 13) over " + std::to_string(staticData.size()) + " bytes");
    }
    if (icc) {
      vcard::Sm2Key key = vcard::generateSm2Key();
      add(0x9F46, vcard::smIccCertificate(issuer.sm2Key, pan10, expiry, iccSerial, key.publicKey, staticData),
          "SM ICC public key certificate");
      issued.iccKey = sm2KeyJson(key);
      report.push_back("ICC key: SM2; certificate 9F46 (format 14) over " + std::to_string(staticData.size()) +
                       " bytes of static data");
    }
  }
  issued.issuerPublic = issuerPublicJson(issuer);

  // Records in a file of their own, outside the signed data.
  int sfi = o.sfi;
  if (sfi == 0) {
    for (int s = 1; s <= 10 && sfi == 0; ++s) {
      // Keys sort by SFI and then by record number, so this finds the first record at or after SFI
      // s. With records in SFI 1 and 3, the search for 2 lands on SFI 3, which shows that 2 is
      // free.
      auto it = a.records.lower_bound({s, 0});
      if (it == a.records.end() || it->first.first != s) sfi = s;
    }
    if (sfi == 0) f.fail(appPath + ".records", "no SFI in 1..10 is free for the authentication data; use --sfi");
  } else {
    if (sfi < 1 || sfi > 30) throw ProfileError("option --sfi: must be 1 to 30");
    auto it = a.records.lower_bound({sfi, 0});
    if (it != a.records.end() && it->first.first == sfi) {
      f.fail(appPath + ".records", "SFI " + std::to_string(sfi) + " already holds records");
    }
  }
  std::vector<Json> records;
  Json current = Json::object();
  size_t used = 0;
  for (const auto& [tag, value] : issued.objects) {
    size_t size = vcard::tlv(tag, value).size();
    // 8F takes 3 bytes and a 176-byte certificate 90 takes 179, which leaves 70 of the 252 for
    // further objects. A 248-byte certificate takes 251 and so moves to a second record. The test
    // of used keeps an object larger than the room from leaving an empty record before it.
    if (used > 0 && used + size > kRecordRoom) {
      records.push_back(current);
      current = Json::object();
      used = 0;
    }
    current[toHex(vcard::encodeTag(tag))] = toHex(value);
    used += size;
  }
  // Never empty, since 8F is always among the objects.
  records.push_back(current);
  if (!app.contains("records")) app["records"] = Json::array();
  for (size_t i = 0; i < records.size(); ++i) {
    Json r;
    r["sfi"] = sfi;
    r["record"] = i + 1;
    r["note"] = kIssuedNote;
    r["data"] = records[i];
    app["records"].push_back(r);
  }
  // Starts from the model's AFL, which no longer has the entries of an earlier run. SFI 2 with
  // three records adds 10 01 03 00. The final zero keeps these records out of the signed data, as
  // they hold the signatures themselves.
  Bytes afl = a.afl;
  afl.push_back(static_cast<uint8_t>(sfi << 3));
  afl.push_back(1);
  afl.push_back(static_cast<uint8_t>(records.size()));
  afl.push_back(0);
  app["gpo"]["afl"] = toHex(afl);
  report.push_back("records: SFI " + std::to_string(sfi) + ", " + std::to_string(records.size()) +
                   " record(s), added to the AFL");

  Json& keys = app["keys"];
  if (!keys.is_object()) keys = Json::object();
  // Keys of an earlier run are dropped even if this run issues none, so that no private key stays
  // behind without its certificate.
  keys.erase("icc");
  keys.erase("iccPin");
  if (!issued.iccKey.is_null()) keys["icc"] = issued.iccKey;
  if (!issued.pinKey.is_null()) keys["iccPin"] = issued.pinKey;
  keys["ca"] = caPublicKeyJson(ca.record);
  keys["issuer"] = issued.issuerPublic;

  // The text is checked in memory before the output is opened, because opening truncates it.
  // Without outPath that is the input profile itself, which stays as it was if the check fails.
  std::string written = root.dump(2) + "\n";
  vcard::readProfile(written, out, false);  // the result must load (other applications may await keys)
  writeTextFile(out, written);
  report.push_back("written: " + out);
  return report;
}

}  // namespace cardissuer
