/*
 * Parses a profile's JSON text into a replay profile or an EMV card profile and stops at the first
 * fault, naming the field. The "kind" field picks the branch; both share the reading of interfaces
 * and CA keys. Within an application the order of steps matters: the FCI yields the PDOL, the
 * records must be known before the AFL is checked against them and the DOLs are taken from them,
 * and the GENERATE AC rules are checked against those DOLs. Checks that span several sections come
 * after the sections they compare. Each readProfile call builds its own Loader, so nothing carries
 * over between profiles.
 */
#include "ProfileLoader.h"

#include <set>

#include "CaPublicKey.h"
#include "CardCrypto.h"

namespace vcard {

namespace {

// These bytes go into tag 84 as they stand, so there is no terminating zero.
const Bytes kPseName = {'1', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};
const Bytes kPpseName = {'2', 'P', 'A', 'Y', '.', 'S', 'Y', 'S', '.', 'D', 'D', 'F', '0', '1'};

// Holds the field reader and requireKeys_, which only checkConsistency looks at: when it is false,
// a profile may offer DDA or CDA without an ICC key.
class Loader {
 public:
  Loader(const std::string& file, bool requireKeys) : f_(file), requireKeys_(requireKeys) {}

  LoadedProfile load(const std::string& text) {
    Json root;
    try {
      root = Json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
      // Sends syntax errors out by the same route as field errors, so the caller has one kind of
      // failure to handle.
      f_.fail("", std::string("not valid JSON: ") + e.what());
    }
    if (!root.is_object()) f_.fail("", "must be a JSON object");
    // A profile without "kind" is taken as an EMV card.
    std::string kind = root.contains("kind") ? f_.text(root, "kind", "") : "emv";
    if (kind == "replay") return loadReplay(root);
    if (kind != "emv") f_.fail("kind", "'" + kind + "' is neither \"emv\" nor \"replay\"");
    return loadEmv(root);
  }

 private:
  JsonFields f_;
  bool requireKeys_;

  // ---- interfaces ------------------------------------------------------------------------------

  template <typename P>
  void loadInterfaces(const Json& root, P& p, bool& t0) {
    // Fills the contact and contactless parts of either profile type. The T=0 choice comes back
    // through a separate reference, which loadReplay ignores and loadEmv stores in its profile.
    if (root.contains("contact")) {
      const Json& c = f_.object(root["contact"], "contact", {"atr", "protocol"});
      p.atr = f_.hex(c, "atr", "contact", 2, 33);
      std::string reason;
      int offered = atrProtocol(p.atr, reason);
      if (offered < 0) f_.fail("contact.atr", reason);
      // The ATR decides the default. An ATR that offers, say, T=14 gets "T=1" here and is then
      // refused below, since 1 differs from 14; only T=0 and T=1 cards pass.
      std::string protocol = f_.text(c, "protocol", "contact", offered == 0 ? "T=0" : "T=1");
      if (protocol != "T=0" && protocol != "T=1") {
        f_.fail("contact.protocol", "'" + protocol + "' is neither \"T=0\" nor \"T=1\"");
      }
      t0 = protocol == "T=0";
      if ((t0 ? 0 : 1) != offered) {
        f_.fail("contact.protocol", protocol + " but the ATR offers T=" + std::to_string(offered));
      }
      p.contact = true;
    }
    if (root.contains("contactless")) {
      const Json& c = f_.object(root["contactless"], "contactless", {"activation"});
      p.activation = f_.hex(c, "activation", "contactless", 1, 64);
      p.contactless = true;
    }
    // Checked after both sections, since either one alone is enough.
    if (!p.contact && !p.contactless) f_.fail("contact", "missing (neither contact nor contactless given)");
  }

  // ---- replay ----------------------------------------------------------------------------------

  ReplayProfileData loadReplay(const Json& root) {
    // Called for its refusal of unknown keys; the returned reference is the root itself and is not
    // needed.
    f_.object(root, "", {"kind", "description", "contact", "contactless", "order", "exchanges", "caKeys"});
    ReplayProfileData p;
    p.file = f_.file();
    bool t0 = false;
    loadInterfaces(root, p, t0);
    p.caKeys = loadCaKeyList(root);
    std::string order = f_.text(root, "order", "", std::string("strict"));
    if (order != "strict" && order != "any") f_.fail("order", "'" + order + "' is neither \"strict\" nor \"any\"");
    p.strictOrder = order == "strict";
    if (!root.contains("exchanges")) f_.fail("exchanges", "missing");
    const Json& list = f_.array(root["exchanges"], "exchanges");
    if (list.empty()) f_.fail("exchanges", "is empty");
    for (size_t i = 0; i < list.size(); ++i) {
      std::string path = JsonFields::index("exchanges", i);
      const Json& e = f_.object(list[i], path, {"command", "response", "note"});
      ReplayExchange x;
      parsePattern(f_.text(e, "command", path), JsonFields::join(path, "command"), x);
      // At least the two status bytes, at most 256 data bytes plus those two.
      x.response = f_.hex(e, "response", path, 2, 258);
      p.exchanges.push_back(std::move(x));
    }
    return p;
  }

  // Command pattern: hex bytes, "??" for any byte, a final "*" for any further bytes.
  void parsePattern(const std::string& text, const std::string& path, ReplayExchange& x) {
    std::string digits;
    for (char c : text) {
      if (c != ' ') digits.push_back(c);
    }
    if (!digits.empty() && digits.back() == '*') {
      x.commandOpenEnded = true;
      digits.pop_back();
    }
    // The one permitted star has been removed by now, so a star found here stands too early or is
    // a second one.
    if (digits.find('*') != std::string::npos) f_.fail(path, "'*' may only end the pattern");
    if (digits.size() % 2 != 0) f_.fail(path, "odd number of hexadecimal digits");
    for (size_t i = 0; i < digits.size(); i += 2) {
      std::string pair = digits.substr(i, 2);
      if (pair == "??") {
        // Real bytes are stored as 0 to 255, so -1 cannot be mistaken for one.
        x.command.push_back(-1);
        continue;
      }
      Bytes b;
      // A half wildcard such as "?4" also ends here: only a full pair of question marks is
      // accepted.
      if (!parseHex(pair, b)) f_.fail(path, "'" + pair + "' is neither a hexadecimal byte nor ??");
      x.command.push_back(b[0]);
    }
    // Wildcards count towards the four header bytes; the final star does not.
    if (x.command.size() < 4) f_.fail(path, "shorter than a command header (4 bytes)");
  }

  // ---- EMV card --------------------------------------------------------------------------------

  CardProfileData loadEmv(const Json& root) {
    f_.object(root, "", {"kind", "description", "contact", "contactless", "pse", "ppse", "applications", "caKeys"});
    CardProfileData p;
    p.file = f_.file();
    // Must precede the directories below, which are refused when their interface is absent.
    loadInterfaces(root, p, p.t0);
    p.caKeys = loadCaKeyList(root);
    if (!root.contains("applications")) f_.fail("applications", "missing");
    const Json& apps = f_.array(root["applications"], "applications");
    if (apps.empty()) f_.fail("applications", "is empty");
    std::set<Bytes> aids;
    for (size_t i = 0; i < apps.size(); ++i) {
      std::string path = JsonFields::index("applications", i);
      p.applications.push_back(loadApplication(apps[i], path));
      // Whole AIDs are compared, so one AID may still be the beginning of another.
      if (!aids.insert(p.applications.back().aid).second) f_.fail(path + ".aid", "duplicate AID");
    }
    if (root.contains("pse")) {
      if (!p.contact) f_.fail("pse", "given but the card has no contact interface");
      // Built after the applications, because the directory lists their entries.
      loadDirectory(root["pse"], "pse", kPseName, true, p.applications, p.pse);
    }
    if (root.contains("ppse")) {
      if (!p.contactless) f_.fail("ppse", "given but the card has no contactless interface");
      loadDirectory(root["ppse"], "ppse", kPpseName, false, p.applications, p.ppse);
    }
    return p;
  }

  // PSE (contact): FCI with the SFI of the directory and the directory records. PPSE (contactless):
  // FCI whose BF0C holds the directory entries (EMV 4.3 Book 1 12.2, EMV contactless Book B).
  void loadDirectory(const Json& value, const std::string& path, const Bytes& name, bool contact,
                     const std::vector<Application>& apps, Directory& d) {
    const Json& o = f_.object(value, path, {"sfi", "fci", "fciTemplate", "records", "entriesPerRecord"});
    d.present = true;
    std::vector<Bytes> entries;
    for (const Application& a : apps) {
      // Only applications available on this directory's interface are listed, in the order of the
      // profile.
      if (contact ? a.onContact : a.onContactless) entries.push_back(tlv(0x61, a.directoryEntry));
    }
    Bytes extra = o.contains("fci") ? f_.tlvMap(o["fci"], JsonFields::join(path, "fci")) : Bytes();
    if (contact) {
      d.sfi = static_cast<int>(f_.integer(o, "sfi", path, 1, 10, 1));
      if (o.contains("records")) {
        const Json& list = f_.array(o["records"], JsonFields::join(path, "records"));
        for (size_t i = 0; i < list.size(); ++i) {
          // Records given by hand replace the generated ones completely and are not parsed, so a
          // profile can hold malformed directories.
          d.records.push_back(f_.hexValue(list[i], JsonFields::index(JsonFields::join(path, "records"), i), 0, 254));
        }
      } else {
        size_t perRecord = static_cast<size_t>(f_.integer(o, "entriesPerRecord", path, 1, 16, 16));
        // Five entries with entriesPerRecord 2 make three records holding 2, 2 and 1 entries.
        // Without entries no record is made.
        for (size_t i = 0; i < entries.size(); i += perRecord) {
          Bytes body;
          for (size_t j = i; j < entries.size() && j < i + perRecord; ++j) append(body, entries[j]);
          d.records.push_back(tlv(0x70, body));
        }
        for (const Bytes& r : d.records) {
          // The limit covers the whole record with its 70 header, so the remedy is a smaller
          // entriesPerRecord.
          if (r.size() > 254) f_.fail(JsonFields::join(path, "entriesPerRecord"), "a directory record exceeds 254 bytes");
        }
      }
      // The SFI in tag 88 tells the terminal which file to read, so it is written from d.sfi and
      // leads the A5 content, followed by the profile's own objects.
      Bytes a5 = tlv(0x88, {static_cast<uint8_t>(d.sfi)});
      append(a5, extra);
      d.fci = tlv(0x6F, [&] { Bytes b = tlv(0x84, name); append(b, tlv(0xA5, a5)); return b; }());
    } else {
      if (o.contains("sfi") || o.contains("records") || o.contains("entriesPerRecord")) {
        f_.fail(path, "a PPSE has no directory records (sfi, records, entriesPerRecord)");
      }
      // All entries sit in one BF0C at the end of A5. It is written even when no application is
      // contactless, and is then empty.
      Bytes bf0c;
      for (const Bytes& e : entries) append(bf0c, e);
      Bytes a5 = extra;
      append(a5, tlv(0xBF0C, bf0c));
      d.fci = tlv(0x6F, [&] { Bytes b = tlv(0x84, name); append(b, tlv(0xA5, a5)); return b; }());
    }
    if (o.contains("fciTemplate")) {
      if (o.contains("fci")) f_.fail(JsonFields::join(path, "fciTemplate"), "give either fci or fciTemplate");
      // Replaces only the FCI: the SFI and records worked out above stay in force, even if the
      // verbatim template names another SFI.
      d.fci = f_.hexValue(o["fciTemplate"], JsonFields::join(path, "fciTemplate"), 0, 256);
    }
    if (d.fci.size() > 256) f_.fail(JsonFields::join(path, "fci"), "the FCI exceeds 256 bytes");
  }

  // Reads one application and returns it only when complete. The helpers fill parts of the same
  // Application, and several read what an earlier one stored, so calls cannot be reordered freely.
  Application loadApplication(const Json& value, const std::string& path) {
    const Json& o = f_.object(value, path,
                              {"aid", "note", "interfaces", "blocked", "fci", "fciTemplate", "directoryEntry",
                               "gpo", "records", "getData", "pin", "atc", "generateAc",
                               "internalAuthenticate", "issuerAuthentication", "scripts", "forcedStatus", "cryptogramKey", "keys",
                               "paypass", "quick", "expresspay", "jcb"});
    Application a;
    a.aid = f_.hex(o, "aid", path, 5, 16);
    if (o.contains("interfaces")) {
      std::string field = JsonFields::join(path, "interfaces");
      const Json& list = f_.array(o["interfaces"], field);
      // Both flags are cleared first, so that a list with only "contact" takes the application off
      // the contactless interface. An empty list leaves both clear and is refused below.
      a.onContact = a.onContactless = false;
      for (const Json& i : list) {
        if (i == "contact") a.onContact = true;
        else if (i == "contactless") a.onContactless = true;
        else f_.fail(field, "entries must be \"contact\" or \"contactless\"");
      }
      if (!a.onContact && !a.onContactless) f_.fail(field, "is empty");
    }
    a.blocked = f_.boolean(o, "blocked", path, false);

    // FCI: built from the A5 content, or verbatim.
    if (o.contains("fciTemplate")) {
      if (o.contains("fci")) f_.fail(JsonFields::join(path, "fciTemplate"), "give either fci or fciTemplate");
      a.fci = f_.hexValue(o["fciTemplate"], JsonFields::join(path, "fciTemplate"), 0, 256);
    } else {
      Bytes a5 = o.contains("fci") ? f_.tlvMap(o["fci"], JsonFields::join(path, "fci")) : Bytes();
      Bytes body = tlv(0x84, a.aid);
      append(body, tlv(0xA5, a5));
      a.fci = tlv(0x6F, body);
      if (a.fci.size() > 256) f_.fail(JsonFields::join(path, "fci"), "the FCI exceeds 256 bytes");
    }
    TlvItem pdol;
    // Searched in the finished FCI, so the PDOL is found the same way in a built FCI and in a
    // verbatim one.
    if (findTlv(a.fci.data(), a.fci.size(), 0x9F38, pdol)) {
      if (!parseDol(pdol.value, pdol.length, a.pdol)) f_.fail(JsonFields::join(path, "fci.9F38"), "malformed PDOL");
      // The length the terminal's PDOL data should have: 9F37 04 9F02 06 gives 4 + 6 = 10.
      for (const DolEntry& e : a.pdol) a.pdolLength += e.length;
    }

    // Directory entry: 4F and the label, priority and preferred name of the FCI, unless given.
    a.directoryEntry = tlv(0x4F, a.aid);
    if (o.contains("directoryEntry")) {
      append(a.directoryEntry, f_.tlvMap(o["directoryEntry"], JsonFields::join(path, "directoryEntry")));
    } else {
      // Copied in this order, and only where the FCI holds them; an FCI without any of the three
      // leaves an entry with just 4F.
      for (Tag t : {Tag(0x50), Tag(0x87), Tag(0x9F12)}) {
        TlvItem item;
        if (findTlv(a.fci.data(), a.fci.size(), t, item)) append(a.directoryEntry, tlv(t, Bytes(item.value, item.value + item.length)));
      }
    }

    // loadGpo looks up each record that the AFL names, so the records must be in place first.
    loadRecords(o, path, a);
    loadGpo(o, path, a);

    if (o.contains("getData")) {
      std::string field = JsonFields::join(path, "getData");
      const Json& m = f_.map(o["getData"], field);
      for (auto it = m.begin(); it != m.end(); ++it) {
        std::string sub = JsonFields::join(field, it.key());
        Tag t = f_.tag(it.key(), sub);
        // GET DATA carries the tag in P1 and P2, which leaves no room for a third byte.
        if (t > 0xFFFF) f_.fail(sub, "GET DATA reaches tags of one or two bytes only");
        a.getData[t] = f_.hexValue(it.value(), sub, 0, 253);
      }
    }
    if (o.contains("pin")) loadPin(o["pin"], JsonFields::join(path, "pin"), a);
    a.atc = static_cast<uint16_t>(f_.integer(o, "atc", path, 0, 0xFFFF, 0));

    // Needs the records, and has to run before loadGenerateAc, which checks its section and its
    // rules against the CDOLs.
    loadDols(path, a);
    if (o.contains("cryptogramKey")) a.cryptogramKey = f_.hex(o, "cryptogramKey", path, 16, 16);
    loadGenerateAc(o, path, a);
    // Waits until both loadGpo and loadGenerateAc have run, since either can call for the key.
    if ((a.generatesAc || a.gpoCryptogram) && a.cryptogramKey.empty()) {
      f_.fail(JsonFields::join(path, "cryptogramKey"), a.generatesAc ? "missing, but the card answers GENERATE AC"
                                                                     : "missing, but gpo.cryptogram asks for a cryptogram");
    }
    if (o.contains("internalAuthenticate")) {
      std::string field = JsonFields::join(path, "internalAuthenticate");
      const Json& ia = f_.object(o["internalAuthenticate"], field, {"format"});
      // An empty object is enough and selects format 2.
      a.internalAuthenticateFormat = static_cast<int>(f_.integer(ia, "format", field, 1, 2, 2));
    }
    if (o.contains("issuerAuthentication")) {
      std::string field = JsonFields::join(path, "issuerAuthentication");
      const Json& ia = f_.object(o["issuerAuthentication"], field, {"checkArpc"});
      // Within this section the check defaults to on, so an empty object turns it on.
      a.checkArpc = f_.boolean(ia, "checkArpc", field, true);
    }
    if (o.contains("scripts")) {
      std::string field = JsonFields::join(path, "scripts");
      const Json& sc = f_.object(o["scripts"], field, {"macLength"});
      a.scriptMacLength = static_cast<size_t>(f_.integer(sc, "macLength", field, 0, 8, 4));
    }
    if (o.contains("forcedStatus")) loadForcedStatus(o["forcedStatus"], JsonFields::join(path, "forcedStatus"), a);
    if (o.contains("keys")) loadKeys(o["keys"], JsonFields::join(path, "keys"), a);
    if (o.contains("paypass")) a.paypass = loadPayPassSettings(f_, o["paypass"], JsonFields::join(path, "paypass"));
    // cvc3 is on unless the profile says false, so a bare magstripe object already needs the key.
    if (a.paypass.magstripe && a.paypass.cvc3 && a.cryptogramKey.empty()) {
      f_.fail(JsonFields::join(path, "cryptogramKey"), "missing, but paypass.magstripe gives a CVC3");
    }
    // Takes the parsed PDOL, so it must come after the FCI has been read.
    if (o.contains("quick")) a.quick = loadQuickSettings(f_, o["quick"], JsonFields::join(path, "quick"), a.pdol);
    if (a.quick.dcvvTag != 0 && a.cryptogramKey.empty()) {
      f_.fail(JsonFields::join(path, "cryptogramKey"), "missing, but quick.dcvv asks for a dCVV");
    }
    if (o.contains("expresspay")) a.expresspay = loadExpressPaySettings(f_, o["expresspay"], JsonFields::join(path, "expresspay"));
    if (o.contains("jcb")) a.jcb = loadJcbSettings(f_, o["jcb"], JsonFields::join(path, "jcb"));
    // Applies even when jcb.magstripe.raw is given.
    if (a.jcb.magstripe && a.cryptogramKey.empty()) {
      f_.fail(JsonFields::join(path, "cryptogramKey"), "missing, but jcb.magstripe gives a cryptogram");
    }
    checkConsistency(path, a);
    return a;
  }

  // Fills a.records, keyed by SFI and record number, which is what the AFL check and the DOL
  // search work on. A profile without records leaves the map empty; an AFL that names any is then
  // refused.
  void loadRecords(const Json& o, const std::string& path, Application& a) {
    if (!o.contains("records")) return;
    std::string field = JsonFields::join(path, "records");
    const Json& list = f_.array(o["records"], field);
    for (size_t i = 0; i < list.size(); ++i) {
      std::string rp = JsonFields::index(field, i);
      const Json& r = f_.object(list[i], rp, {"sfi", "record", "data", "raw", "note"});
      int sfi = static_cast<int>(f_.integer(r, "sfi", rp, 1, 30));
      int number = static_cast<int>(f_.integer(r, "record", rp, 1, 254));
      Bytes body;
      if (r.contains("raw")) {
        if (r.contains("data")) f_.fail(rp, "give either data or raw");
        // Taken as it is, without a 70 template or a check of its structure; it may even be empty.
        body = f_.hexValue(r["raw"], JsonFields::join(rp, "raw"), 0, 256);
      } else if (r.contains("data")) {
        body = tlv(0x70, f_.tlvMap(r["data"], JsonFields::join(rp, "data")));
        // Counts the 70 header as well as the data, so the content itself has to be a few bytes
        // shorter.
        if (body.size() > 256) f_.fail(JsonFields::join(rp, "data"), "the record exceeds 256 bytes");
      } else {
        f_.fail(rp, "needs data or raw");
      }
      // emplace keeps the first record and reports failure for a second with the same key, so a
      // repeated pair cannot silently replace data.
      if (!a.records.emplace(std::make_pair(sfi, number), body).second) {
        f_.fail(rp, "SFI " + std::to_string(sfi) + " record " + std::to_string(number) + " given twice");
      }
    }
  }

  // Reads the GET PROCESSING OPTIONS answer. AIP and AFL are required and checked even when raw is
  // given, as other parts of the loader rely on them.
  void loadGpo(const Json& o, const std::string& path, Application& a) {
    std::string field = JsonFields::join(path, "gpo");
    if (!o.contains("gpo")) f_.fail(field, "missing");
    const Json& g = f_.object(o["gpo"], field, {"format", "aip", "afl", "extra", "includeAtc", "fdda", "cryptogram", "raw"});
    a.gpoFormat = static_cast<int>(f_.integer(g, "format", field, 1, 2));
    // The exact length of two lets checkConsistency read the first byte without a test.
    a.aip = f_.hex(g, "aip", field, 2, 2);
    a.afl = f_.hex(g, "afl", field, 0, 252);
    std::string aflField = JsonFields::join(field, "afl");
    // Comes before the loop, which reads four bytes at a time and would otherwise run past the
    // end. An empty AFL passes and names no records.
    if (a.afl.size() % 4 != 0) f_.fail(aflField, "length " + std::to_string(a.afl.size()) + " is not a multiple of 4");
    for (size_t i = 0; i < a.afl.size(); i += 4) {
      std::string entry = "entry " + std::to_string(i / 4 + 1);
      // The SFI sits in the upper five bits and the lower three must be zero. The entry 10 01 03
      // 01 means SFI 2, records 1 to 3, the first of them covered by offline data authentication.
      int sfi = a.afl[i] >> 3;
      int first = a.afl[i + 1], last = a.afl[i + 2], oda = a.afl[i + 3];
      if ((a.afl[i] & 7) != 0 || sfi < 1 || sfi > 30) f_.fail(aflField, entry + ": SFI byte " + toHex(&a.afl[i], 1) + " invalid");
      if (first == 0 || last < first) f_.fail(aflField, entry + ": record range " + std::to_string(first) + ".." + std::to_string(last) + " invalid");
      // The count may be zero but not exceed the range: for records 1 to 3 the highest value is 3.
      if (oda > last - first + 1) f_.fail(aflField, entry + ": more records for data authentication than in the range");
      // The counter is an int because a last record of 255 would make a byte wrap round to 0 and
      // never end the loop.
      for (int r = first; r <= last; ++r) {
        if (!a.records.count({sfi, r})) {
          f_.fail(aflField, entry + " names SFI " + std::to_string(sfi) + " record " + std::to_string(r) + ", which records does not give");
        }
      }
    }
    if (g.contains("extra")) {
      // A format 1 answer is a plain byte string without tags, so further objects have no place in
      // it.
      if (a.gpoFormat == 1) f_.fail(JsonFields::join(field, "extra"), "format 1 carries only AIP and AFL");
      a.gpoExtra = f_.tlvMap(g["extra"], JsonFields::join(field, "extra"));
    }
    a.gpoRaw = f_.optionalHex(g, "raw", field, 1, 256).value_or(Bytes());
    a.gpoIncludesAtc = f_.boolean(g, "includeAtc", field, false);
    a.fdda = f_.boolean(g, "fdda", field, false);
    if (g.contains("cryptogram")) {
      a.gpoCryptogram = cryptogramByName(f_, f_.text(g, "cryptogram", field), JsonFields::join(field, "cryptogram"));
    }
    // Tested once all three fields are read, as each of them adds an object to the answer.
    if ((a.gpoIncludesAtc || a.fdda || a.gpoCryptogram) && a.gpoFormat == 1) {
      f_.fail(field, "includeAtc, fdda and cryptogram need format 2");
    }
  }

  void loadPin(const Json& value, const std::string& path, Application& a) {
    const Json& o = f_.object(value, path, {"value", "tryCounter", "tryLimit"});
    PinSettings pin;
    // Kept as text, not as a number, so that leading zeros and the length survive.
    pin.digits = f_.text(o, "value", path);
    if (pin.digits.size() < 4 || pin.digits.size() > 12 ||
        pin.digits.find_first_not_of("0123456789") != std::string::npos) {
      f_.fail(JsonFields::join(path, "value"), "must be 4 to 12 decimal digits");
    }
    pin.tryLimit = static_cast<int>(f_.integer(o, "tryLimit", path, 1, 15, 3));
    // The limit is read first because it is the default here: tryLimit 5 without tryCounter starts
    // at 5. A counter of 0 is allowed.
    pin.tryCounter = static_cast<int>(f_.integer(o, "tryCounter", path, 0, 15, pin.tryLimit));
    if (pin.tryCounter > pin.tryLimit) {
      f_.fail(JsonFields::join(path, "tryCounter"), "exceeds tryLimit " + std::to_string(pin.tryLimit));
    }
    a.pin = pin;
  }

  // CDOL1 (8C), CDOL2 (8D), DDOL (9F49), DRDOL (9F51) and DSDOL (9F5B) come from the records the terminal reads.
  void loadDols(const std::string& path, Application& a) {
    // Goes through all of a.records, including any the AFL does not name, and covers raw records
    // as well as built ones.
    for (const auto& [key, record] : a.records) {
      struct { Tag tag; std::vector<DolEntry>* dol; } dols[] = {{0x8C, &a.cdol1}, {0x8D, &a.cdol2}, {0x9F49, &a.ddol}, {0x9F51, &a.drdol}, {0x9F5B, &a.dsdol}};
      for (auto& d : dols) {
        TlvItem item;
        // parseDol runs only when the tag was found, so a missing DOL is no fault and leaves its
        // list empty; a malformed one stops the loading with the record named.
        if (findTlv(record.data(), record.size(), d.tag, item) &&
            !parseDol(item.value, item.length, *d.dol)) {
          f_.fail(JsonFields::join(path, "records"), "SFI " + std::to_string(key.first) + " record " +
                                                           std::to_string(key.second) + ": malformed DOL " +
                                                           toHex(encodeTag(d.tag)));
        }
      }
    }
  }

  // Matches the names exactly, capitals included. Static, so the reader is passed in for the
  // error; fail does not return, which is why nothing follows it.
  static Cryptogram cryptogramByName(const JsonFields& f, const std::string& name, const std::string& field) {
    if (name == "AAC") return Cryptogram::AAC;
    if (name == "TC") return Cryptogram::TC;
    if (name == "ARQC") return Cryptogram::ARQC;
    f.fail(field, "'" + name + "' is not AAC, TC or ARQC");
  }

  void loadGenerateAc(const Json& o, const std::string& path, Application& a) {
    std::string field = JsonFields::join(path, "generateAc");
    if (!o.contains("generateAc")) {
      // A CDOL1 and a generateAc section have to come together: a CDOL1 invites the terminal to
      // send GENERATE AC, and without one it would not know which data to send.
      if (!a.cdol1.empty()) f_.fail(field, "missing, but the records give a CDOL1 (8C)");
      return;
    }
    if (a.cdol1.empty()) f_.fail(field, "given, but no record holds a CDOL1 (8C)");
    const Json& g = f_.object(o["generateAc"], field, {"format", "issuerApplicationData", "extra", "rules", "raw"});
    a.generatesAc = true;
    if (g.contains("raw")) a.generateAcRaw = f_.hexValue(g["raw"], JsonFields::join(field, "raw"), 1, 256);
    a.generateAcFormat = static_cast<int>(f_.integer(g, "format", field, 1, 2, 2));
    a.issuerApplicationData = f_.optionalHex(g, "issuerApplicationData", field, 0, 32).value_or(Bytes());
    if (g.contains("extra")) loadGenerateAcExtra(g["extra"], JsonFields::join(field, "extra"), a);
    // Without rules the list stays empty, but everything read above still holds.
    if (!g.contains("rules")) return;
    std::string rf = JsonFields::join(field, "rules");
    const Json& rules = f_.array(g["rules"], rf);
    for (size_t i = 0; i < rules.size(); ++i) {
      std::string rp = JsonFields::index(rf, i);
      const Json& r = f_.object(rules[i], rp, {"generateAc", "request", "amountAbove", "tvrAny", "responseCodes",
                                               "issuerAuthenticated", "pinVerified", "answer", "cidBits", "note"});
      RiskRule rule;
      rule.generateAc = static_cast<int>(f_.integer(r, "generateAc", rp, 0, 2, 0));
      if (r.contains("request")) rule.request = cryptogramByName(f_, f_.text(r, "request", rp), JsonFields::join(rp, "request"));
      if (r.contains("amountAbove")) {
        rule.amountAbove = static_cast<uint64_t>(f_.integer(r, "amountAbove", rp, 0, 999999999999LL));
        // A condition on data the terminal is never asked for could not be met, so it is refused
        // at load time. Either CDOL will do.
        if (!hasDolTag(a, 0x9F02)) f_.fail(JsonFields::join(rp, "amountAbove"), "the CDOLs do not ask for the amount (9F02)");
      }
      if (r.contains("tvrAny")) {
        rule.tvrAny = f_.hex(r, "tvrAny", rp, 5, 5);
        if (!hasDolTag(a, 0x95)) f_.fail(JsonFields::join(rp, "tvrAny"), "the CDOLs do not ask for the TVR (95)");
      }
      if (r.contains("responseCodes")) {
        std::string cf = JsonFields::join(rp, "responseCodes");
        for (size_t j = 0; j < f_.array(r["responseCodes"], cf).size(); ++j) {
          Bytes code = f_.hexValue(r["responseCodes"][j], JsonFields::index(cf, j), 2, 2);
          rule.responseCodes.push_back(code);
        }
        bool inCdol2 = false;
        // Only CDOL2 counts here, unlike for the amount and the TVR: the response code comes from
        // the issuer, after the first GENERATE AC.
        for (const DolEntry& e : a.cdol2) inCdol2 = inCdol2 || e.tag == 0x8A;
        if (!inCdol2) f_.fail(cf, "the CDOL2 does not ask for the authorisation response code (8A)");
      }
      // Runs only when the key is present, so the fallback is never used and a rule without the
      // key keeps its own default.
      if (r.contains("issuerAuthenticated")) rule.issuerAuthenticated = f_.boolean(r, "issuerAuthenticated", rp, false);
      if (r.contains("pinVerified")) rule.pinVerified = f_.boolean(r, "pinVerified", rp, false);
      rule.answer = cryptogramByName(f_, f_.text(r, "answer", rp), JsonFields::join(rp, "answer"));
      if (r.contains("cidBits")) {
        uint8_t bits = f_.hex(r, "cidBits", rp, 1, 1)[0];
        // The top bits of the CID hold the type of cryptogram, which the rule's answer already
        // sets. 08 passes; 48 is refused, as 48 and F0 share the bit 40.
        if (bits & 0xF0) f_.fail(JsonFields::join(rp, "cidBits"), "only the low bits (08 advice, 01..07 reason) may be given");
        rule.cidBits = bits;
      }
      // Appended in file order, so the order in the profile is kept.
      a.riskRules.push_back(rule);
    }
  }

  // Further objects of the format-2 answer. The card's own objects may not be repeated: a terminal
  // takes the first of a tag, and the CDA hash would then cover an object it does not use.
  void loadGenerateAcExtra(const Json& value, const std::string& field, Application& a) {
    // Needs generateAcFormat, so the format must have been read before this is called.
    if (a.generateAcFormat == 1) f_.fail(field, "format 1 carries only CID, ATC, cryptogram and issuer application data");
    a.generateAcExtra = f_.tlvMap(value, field);
    std::vector<TlvItem> items;
    walkTlv(a.generateAcExtra.data(), a.generateAcExtra.size(), items);
    for (const TlvItem& item : items) {
      // CID, ATC, cryptogram, issuer application data and the signed dynamic data. One match is
      // enough to refuse the profile.
      for (Tag own : {0x9F27u, 0x9F36u, 0x9F26u, 0x9F10u, 0x9F4Bu}) {
        if (item.tag == own) f_.fail(JsonFields::join(field, toHex(encodeTag(own))), "the card writes this object itself");
      }
    }
  }

  // Looks in both CDOLs, so a rule passes even if just one of the two GENERATE AC commands carries
  // the object.
  static bool hasDolTag(const Application& a, Tag t) {
    for (const auto* dol : {&a.cdol1, &a.cdol2}) {
      for (const DolEntry& e : *dol) {
        if (e.tag == t) return true;
      }
    }
    return false;
  }

  void loadForcedStatus(const Json& value, const std::string& path, Application& a) {
    // Only makes sure the value is an object before its keys are walked; the keys are command
    // bytes, so there is no list of allowed names.
    f_.map(value, path);
    for (auto it = value.begin(); it != value.end(); ++it) {
      std::string sub = JsonFields::join(path, it.key());
      Bytes prefix;
      // Two bytes is the least that names a command. A key "80CA" with the value "6A88" is stored
      // as the prefix 80 CA and the status 6A 88.
      if (!parseHex(it.key(), prefix) || prefix.size() < 2 || prefix.size() > 40) {
        f_.fail(sub, "the key must be 2 to 40 command bytes in hexadecimal (CLA INS ...)");
      }
      // Stored as a list in file order, not as a map, so overlapping prefixes such as 80CA and
      // 80CA9F17 both remain.
      a.forcedStatus.emplace_back(prefix, f_.hexValue(it.value(), sub, 2, 2));
    }
  }

  // Shared by the ICC key and the PIN key. Length checks come first, and only then the arithmetic
  // test that both exponents belong together.
  RsaKey loadRsaKey(const Json& o, const std::string& path) {
    RsaKey k;
    k.modulus = f_.hex(o, "modulus", path, 64, 248);
    k.publicExponent = f_.hex(o, "publicExponent", path, 1, 3);
    k.privateExponent = f_.hex(o, "privateExponent", path, 1, 248);
    // With the top bit set there are no leading zeros, so the number of bytes is the true size of
    // the key.
    if ((k.modulus[0] & 0x80) == 0) f_.fail(JsonFields::join(path, "modulus"), "the top bit must be set");
    if (k.privateExponent.size() > k.modulus.size()) f_.fail(JsonFields::join(path, "privateExponent"), "longer than the modulus");
    if (!rsaKeyPairMatches(k)) f_.fail(path, "private exponent does not match modulus and public exponent");
    return k;
  }

  void loadKeys(const Json& value, const std::string& path, Application& a) {
    const Json& o = f_.object(value, path, {"icc", "iccPin", "ca", "issuer"});
    if (o.contains("icc")) {
      std::string kp = JsonFields::join(path, "icc");
      const Json& k = o["icc"];
      // The algorithm is read before the object is checked, because it decides which keys are
      // allowed. That is why is_object is tested here: a value of another type falls to the RSA
      // branch, whose f_.object call refuses it.
      std::string algorithm = k.is_object() && k.contains("algorithm") ? f_.text(k, "algorithm", kp) : "RSA";
      if (algorithm == "RSA") {
        f_.object(k, kp, {"algorithm", "modulus", "publicExponent", "privateExponent"});
        a.iccKey.kind = IccSigningKey::Kind::Rsa;
        a.iccKey.rsa = loadRsaKey(k, kp);
      } else if (algorithm == "SM2") {
        f_.object(k, kp, {"algorithm", "privateKey", "publicKey"});
        a.iccKey.kind = IccSigningKey::Kind::Sm2;
        a.iccKey.sm2.privateKey = f_.hex(k, "privateKey", kp, 32, 32);
        // The two coordinates of the point, 32 bytes each, without a leading format byte.
        a.iccKey.sm2.publicKey = f_.hex(k, "publicKey", kp, 64, 64);
        // Lengths alone would let two unrelated halves through, and the card would then sign with
        // a key that its public half cannot verify.
        if (!sm2KeyPairMatches(a.iccKey.sm2)) f_.fail(kp, "publicKey is not the point of privateKey");
      } else {
        f_.fail(JsonFields::join(kp, "algorithm"), "'" + algorithm + "' is neither \"RSA\" nor \"SM2\"");
      }
    }
    if (o.contains("iccPin")) {
      std::string kp = JsonFields::join(path, "iccPin");
      f_.object(o["iccPin"], kp, {"algorithm", "modulus", "publicExponent", "privateExponent"});
      // A missing algorithm means RSA, the only kind accepted here.
      if (o["iccPin"].contains("algorithm") && f_.text(o["iccPin"], "algorithm", kp) != "RSA") {
        f_.fail(JsonFields::join(kp, "algorithm"), "PIN encipherment keys are RSA");
      }
      a.pinKey = loadRsaKey(o["iccPin"], kp);
    }
    // ca and issuer: the public records the terminal needs; checked, not used by the card.
    if (o.contains("ca")) a.caKeys.push_back(loadCaPublicKey(o["ca"], JsonFields::join(path, "ca")));
    // Only the key names are checked; the values are not read.
    if (o.contains("issuer")) f_.object(o["issuer"], JsonFields::join(path, "issuer"), {"algorithm", "modulus", "exponent", "publicKey"});
  }

  // Order and duplicates are kept as given. A profile without caKeys gets an empty list, which is
  // no fault.
  std::vector<CaPublicKey> loadCaKeyList(const Json& root) {
    std::vector<CaPublicKey> out;
    if (!root.contains("caKeys")) return out;
    const Json& list = f_.array(root["caKeys"], "caKeys");
    for (size_t i = 0; i < list.size(); ++i) out.push_back(loadCaPublicKey(list[i], JsonFields::index("caKeys", i)));
    return out;
  }

  // Reads a CA public key and recomputes whatever can be derived from it, so that a typing error
  // in one field shows up as a contradiction with another.
  CaPublicKey loadCaPublicKey(const Json& value, const std::string& path) {
    const Json& c = f_.object(value, path, {"algorithm", "rid", "index", "hashAlgorithm", "keyAlgorithm", "modulus",
                                            "exponent", "checksum", "expiry", "tlv"});
    CaPublicKey k;
    std::string algorithm = f_.text(c, "algorithm", path, std::string("RSA"));
    if (algorithm != "RSA" && algorithm != "SM2") {
      f_.fail(JsonFields::join(path, "algorithm"), "'" + algorithm + "' is neither \"RSA\" nor \"SM2\"");
    }
    k.sm2 = algorithm == "SM2";
    k.rid = f_.hex(c, "rid", path, 5, 5);
    k.index = f_.hex(c, "index", path, 1, 1);
    if (k.sm2) {
      // For SM2 the modulus field carries the public point, two coordinates of 32 bytes.
      k.modulus = f_.hex(c, "modulus", path, 64, 64);
      if (c.contains("exponent")) f_.fail(JsonFields::join(path, "exponent"), "an SM2 key has no exponent");
    } else {
      k.modulus = f_.hex(c, "modulus", path, 64, 248);
      k.exponent = f_.hex(c, "exponent", path, 1, 3);
    }
    // Set before the checks below, which recompute the checksum and the TLV record from k and so
    // need it filled.
    k.expiry = f_.optionalHex(c, "expiry", path, 4, 4).value_or(Bytes());
    // Both identifiers follow from the algorithm, so they may be left out; when given, they are
    // only compared and not stored from the file.
    for (auto [field, expected] : {std::make_pair("hashAlgorithm", hashAlgorithmOf(k)), std::make_pair("keyAlgorithm", keyAlgorithmOf(k))}) {
      auto given = f_.optionalHex(c, field, path, 1, 1);
      if (given && (*given)[0] != expected) {
        f_.fail(JsonFields::join(path, field), "must be " + toHex(&expected, 1) + " for " + algorithm);
      }
    }
    auto checksum = f_.optionalHex(c, "checksum", path, 20, 20);
    // RSA keys must bring a checksum. SM2 keys may omit it, but one that is given still has to
    // match.
    if (!checksum && !k.sm2) f_.fail(JsonFields::join(path, "checksum"), "missing");
    if (checksum && *checksum != caPublicKeyChecksum(k)) {
      f_.fail(JsonFields::join(path, "checksum"), "is not SHA-1 of RID, index, modulus and exponent");
    }
    auto record = f_.optionalHex(c, "tlv", path, 1, 400);
    // Compared byte for byte, so the order of the objects in the record matters too.
    if (record && *record != caPublicKeyTlv(k)) {
      f_.fail(JsonFields::join(path, "tlv"), "does not match the fields of the key");
    }
    return k;
  }

  // Runs last, on the finished application, to catch promises that its other parts do not keep.
  void checkConsistency(const std::string& path, const Application& a) {
    // Both flags sit in the first AIP byte. 39 has the bits 20 and 01 and so offers DDA and CDA;
    // 1C has neither.
    bool dda = (a.aip[0] & 0x20) != 0;
    bool cda = (a.aip[0] & 0x01) != 0;
    if (a.fdda) {
      bool un = false;
      // The fDDA signature covers the terminal's unpredictable number, which the card can only get
      // through the PDOL data.
      for (const DolEntry& e : a.pdol) un = un || e.tag == 0x9F37;
      if (!un) f_.fail(JsonFields::join(path, "gpo.fdda"), "the PDOL (9F38) does not ask for the unpredictable number (9F37)");
    }
    if (requireKeys_ && (dda || cda || a.fdda) && a.iccKey.kind == IccSigningKey::Kind::None) {
      // Names one reason when several apply: fDDA before DDA before CDA.
      f_.fail(JsonFields::join(path, "keys.icc"), std::string("missing, but the card offers ") +
                                                       (a.fdda ? "fDDA" : dda ? "DDA (AIP)" : "CDA (AIP)"));
    }
  }
};

}  // namespace

// Returns the first protocol the ATR offers, or -1 with reason filled; on success reason is left
// alone. It follows the chain of interface bytes, then checks the total length and the check byte.
int atrProtocol(const Bytes& atr, std::string& reason) {
  if (atr.size() < 2) {
    reason = "shorter than TS and T0";
    return -1;
  }
  if (atr[0] != 0x3B && atr[0] != 0x3F) {
    reason = "TS " + toHex(&atr[0], 1) + " is neither 3B nor 3F";
    return -1;
  }
  size_t pos = 1;
  // T0 has two halves: the upper four bits say which of TA, TB, TC and TD follow, the lower four
  // give the number of historical bytes.
  uint8_t y = atr[pos] >> 4;
  size_t historical = atr[pos] & 0x0F;
  ++pos;
  int first = -1;
  bool needTck = false;
  for (;;) {
    bool td = (y & 8) != 0;
    size_t count = ((y & 1) != 0) + ((y & 2) != 0) + ((y & 4) != 0) + td;
    // Covers TD as well, so reading it below stays within the ATR.
    if (pos + count > atr.size()) {
      reason = "interface bytes run past the end";
      return -1;
    }
    // Skips TA to TC but stops at TD, which is read next for the protocol and the flags of the
    // following group.
    pos += count - (td ? 1 : 0);
    if (!td) break;
    uint8_t tdi = atr[pos++];
    int t = tdi & 0x0F;
    if (first < 0) first = t;
    // An ATR that names only T=0 has no check byte; any other value in the chain, T=15 included,
    // requires one.
    if (t != 0) needTck = true;
    y = tdi >> 4;
  }
  // Without any TD the card speaks T=0.
  if (first < 0) first = 0;
  // For 3B 80 80 01 01, T0 announces TD1 = 80 (T=0, another TD follows) and TD2 = 01 (T=1, the
  // chain ends). pos is then 4, with no historical bytes and one check byte: 5 in all. The result
  // is 0, the first protocol.
  size_t expected = pos + historical + (needTck ? 1 : 0);
  if (atr.size() != expected) {
    reason = "length " + std::to_string(atr.size()) + " bytes, but its format byte and interface bytes give " +
             std::to_string(expected);
    return -1;
  }
  if (needTck) {
    uint8_t x = 0;
    // Starts after TS, which is not covered, and includes the check byte itself, so the total must
    // be zero: 80 ^ 80 ^ 01 ^ 01 = 00.
    for (size_t i = 1; i < atr.size(); ++i) x ^= atr[i];
    if (x != 0) {
      reason = "TCK " + toHex(&atr.back(), 1) + " is wrong (exclusive-or of T0..TCK must be 00)";
      return -1;
    }
  }
  return first;
}

// Does not catch anything: a faulty profile leaves as an exception, never as a partly filled
// result.
LoadedProfile readProfile(const std::string& text, const std::string& file, bool requireKeys) {
  return Loader(file, requireKeys).load(text);
}

}  // namespace vcard
