/*
 * Writes a CA public key as a flat run of TLV objects, including a checksum computed from its RID,
 * index, modulus and exponent.
 */
#include "CaPublicKey.h"

#include "CardCrypto.h"
#include "Tlv.h"

namespace vcard {

Bytes caPublicKeyChecksum(const CaPublicKey& key) {
  return caChecksum(key.rid, key.index, key.modulus, key.exponent);
}

Bytes caPublicKeyTlv(const CaPublicKey& key) {
  Bytes out = tlv(0x9F06, key.rid);
  append(out, tlv(0x9F22, key.index));
  append(out, tlv(0xDF06, {hashAlgorithmOf(key)}));
  append(out, tlv(0xDF07, {keyAlgorithmOf(key)}));
  append(out, tlv(0xDF02, key.modulus));
  // An empty exponent omits the object instead of writing one of zero length.
  if (!key.exponent.empty()) append(out, tlv(0xDF04, key.exponent));
  append(out, tlv(0xDF03, caPublicKeyChecksum(key)));
  if (!key.expiry.empty()) append(out, tlv(0xDF05, key.expiry));
  return out;
}

}  // namespace vcard
