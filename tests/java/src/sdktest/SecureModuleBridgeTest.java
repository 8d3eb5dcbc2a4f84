package sdktest;

import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.HSMInterface;
import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.security.KeyFactory;
import java.security.PublicKey;
import java.security.cert.CertificateFactory;
import java.security.cert.X509Certificate;
import java.security.spec.X509EncodedKeySpec;
import java.util.Arrays;
import java.util.Base64;
import javax.crypto.Cipher;
import javax.crypto.spec.SecretKeySpec;

/**
 * The secure-module bridge over the stand-in wrapper, in a VM where the older class name exists: each
 * native's forwarding (from the stand-in's call record) and results, the open and close paths, the
 * exception for a wrapper function that is missing, and that no key, password or plaintext reaches
 * the log. Runs with the path shim and the key-object password setting (see tests/java/CMakeLists.txt).
 */
public final class SecureModuleBridgeTest {
    static final String ROOT_PEM = "-----BEGIN CERTIFICATE-----\n"
            + "MIIBgjCCASmgAwIBAgIUCSeMB9p4QNeOwJ3RLsLoPmVDFYIwCgYIKoZIzj0EAwIw\n"
            + "FjEUMBIGA1UEAwwLVGVzdCBSb290IEEwIBcNMjYxMjI3MTYyNzU5WhgPMjEyNjEy\n"
            + "MDMxNjI3NTlaMBYxFDASBgNVBAMMC1Rlc3QgUm9vdCBBMFkwEwYHKoZIzj0CAQYI\n"
            + "KoZIzj0DAQcDQgAEB9sSsDX6XyIESStpXtX4WUULuVkpW1ElrMr9CV4ISwpjJZPG\n"
            + "0tqjXSAqw6iOLe046u5EJ7PWzaRdmkCnKT6w4aNTMFEwHQYDVR0OBBYEFI5HOd6e\n"
            + "rTqEyw1294u0FYNZPM3oMB8GA1UdIwQYMBaAFI5HOd6erTqEyw1294u0FYNZPM3o\n"
            + "MA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDRwAwRAIgXg9S72WH/e19uj9H\n"
            + "+lHIs3xQFTFMAbaOLX2esOz3HMMCIEADVdI7Eale0+fSr47vtmBkSoMhISWMPe2V\n"
            + "JoCRLZ9R\n"
            + "-----END CERTIFICATE-----\n";
    static final String CRL_PEM = "-----BEGIN X509 CRL-----\n"
            + "MIGuMFcCAQEwCgYIKoZIzj0EAwIwFjEUMBIGA1UEAwwLVGVzdCBSb290IEEXDTI2\n"
            + "MTIyNzE2Mjc1OVoYDzIxMjYxMjAzMTYyNzU5WqAOMAwwCgYDVR0UBAMCAQEwCgYI\n"
            + "KoZIzj0EAwIDRwAwRAIgbFn/n7DMHKWAbLDGPJgw4orFjoK6aYJcr9RB8dH8oO0C\n"
            + "IAmrkzlwWSlULPqBSJJVKb/iWlz4GZuGTxhcC1TvK9MI\n"
            + "-----END X509 CRL-----\n";
    static final int KEY_AES = 2;
    static final int KEY_SM4 = 3;

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_hsm.so");
        TestRunner.run(SecureModuleBridgeTest.class);
    }

    static byte[] hex(String s) {
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    static String toHex(byte[] b, int n) {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < n; i++) sb.append(String.format("%02X", b[i] & 0xFF));
        return sb.toString();
    }

    static byte[] der(String pem) {
        String body = pem.replaceAll("-----[A-Z0-9 ]+-----", "").replaceAll("\\s", "");
        return Base64.getDecoder().decode(body);
    }

    /** A closed module, a reset stand-in, the full wrapper, and an empty log capture. */
    static void closedAndReset() {
        if (HSMInterface.isOpened()) HSMInterface.close();
        SecureModuleVault.reset();
        SecureModuleVault.useWrapper("libvaultcore.so");
        NativeProbe.startLogCapture();
    }

    static void opened() {
        closedAndReset();
        checkEquals(0, HSMInterface.open(), "open");
        SecureModuleVault.recordClear();
        NativeProbe.startLogCapture();
    }

    static void checkRecorded(String line) {
        for (String r : SecureModuleVault.record()) {
            if (r.equals(line)) return;
        }
        throw new AssertionError("not recorded: " + line + " in " + Arrays.toString(SecureModuleVault.record()));
    }

    static void checkLogged(String message) {
        check(NativeProbe.logged("HAL_JNI", message), "logged: " + message);
    }

    /** Neither the bytes as hex nor as text appear in any captured log record. */
    static void checkNotLogged(byte[] secret, String what) {
        String plain = toHex(secret, secret.length);
        StringBuilder spaced = new StringBuilder();
        for (int i = 0; i < 4 && i < secret.length; i++) spaced.append(String.format("%02X ", secret[i] & 0xFF));
        String text = new String(secret, StandardCharsets.ISO_8859_1);
        for (String r : NativeProbe.logRecords()) {
            String upper = r.toUpperCase();
            check(!upper.contains(plain) && !upper.contains(spaced.toString().trim()) && !r.contains(text),
                    what + " logged: " + r);
        }
    }

    interface Call {
        void run() throws Exception;
    }

    /** The call raises NoSuchMethodException "not found <method>" and calls nothing of the wrapper. */
    static void checkThrowsFor(String method, Call call) throws Exception {
        SecureModuleVault.recordClear();
        try {
            call.run();
            throw new AssertionError(method + ": no exception");
        } catch (NoSuchMethodException e) {
            check(("not found " + method).equals(e.getMessage()), method + " message " + e.getMessage());
        }
        checkEquals(0, SecureModuleVault.record().length, method + " calls nothing");
        checkLogged("invoke throw_exception() method_name = " + method);
    }

    // ---- registration, open and close ------------------------------------------------------------

    public static void testRegistersOnTheOlderClassOnly() throws Exception {
        closedAndReset();
        check(!HSMInterface.isOpened(), "the older class has the natives");
        for (String name : new String[] {"com.tolvexan.internal.jniinterface.HSMInterface",
                                         "com.tolvexan.devices.jniinterface.HSMInterface"}) {
            try {
                Class.forName(name).getMethod("isOpened").invoke(null);
                throw new AssertionError(name + " has natives too");
            } catch (java.lang.reflect.InvocationTargetException e) {
                check(e.getCause() instanceof UnsatisfiedLinkError, name + ": " + e.getCause());
            }
        }
    }

    public static void testEveryNativeRefusesWhileClosedWithoutException() throws Exception {
        closedAndReset();
        byte[] b = new byte[16];
        int[] results = {
            HSMInterface.close(), HSMInterface.isTampered(), HSMInterface.generateKeyPair("k", 0, 1024),
            HSMInterface.injectPublicKeyCertificate("k", "c", b, 4, 0), HSMInterface.injectRootCertificate(1, "c", b, 4, 0),
            HSMInterface.doRSAEncrypt("k", b, b, 16), HSMInterface.doRSADecrypt("k", b, b, 16),
            HSMInterface.getCertificate(1, "c", b, 16, 0), HSMInterface.deleteKeyPair("k"), HSMInterface.getRandom(b, 8),
            HSMInterface.deleteCertificate(1, "c"), HSMInterface.resetSaveModule("x"),
            HSMInterface.queryPrivateKeyLabels(b, 16), HSMInterface.queryPrivateKeyCount(),
            HSMInterface.queryCertLabels(1, b, 16), HSMInterface.queryCertCount(1), HSMInterface.generateCSR("k", "", b, 16),
            HSMInterface.generatePINPadCSR(b, 16), HSMInterface.enableSensor(1), HSMInterface.saveUnionPayPrivateKey(b, 4),
            HSMInterface.deleteUnionPayPrivateKey(), HSMInterface.updateKey(KEY_AES, 0, b),
            HSMInterface.keyEncrypt(KEY_AES, 0, 0, b, null), HSMInterface.keyDecrypt(KEY_AES, 0, 0, b, null),
            HSMInterface.getFlashID(b), HSMInterface.updateSM4Key(0, b, null), HSMInterface.existMethod("hsm_vkt_open"),
            HSMInterface.saveCrl("l", b), HSMInterface.getCrl("l", b), HSMInterface.queryCrlLabels(b),
        };
        for (int i = 0; i < results.length; i++) checkEquals(-1, results[i], "native " + i + " while closed");
        check(!HSMInterface.isKeyExist(KEY_AES, 0), "isKeyExist while closed");
        checkEquals(0, SecureModuleVault.record().length, "the wrapper is not called");
        checkLogged("native_hsm_update_key() end result = -1");
        checkLogged("native_hsm_is_key_exist() end isExist = 0");
    }

    public static void testOpenBindsTheWrapperAndASecondOpenChangesNothing() {
        closedAndReset();
        checkEquals(0, HSMInterface.open(), "open");
        check(HSMInterface.isOpened(), "open");
        check(PathShim.requested(SecureModuleVault.WRAPPER), "opened by the terminal path");
        checkEquals(1, SecureModuleVault.isOpen(), "the wrapper is open");
        checkLogged("native_hsm_vkt_open() is called");
        checkLogged("native_hsm_vkt_open return value = 0\n");
        check(!NativeProbe.loggedAnywhere("Failed to find"), "the full wrapper binds every name");
        checkEquals(-1, HSMInterface.open(), "second open");
        checkEquals(1, SecureModuleVault.calls("hsm_vkt_open"), "the wrapper opened once");
        checkLogged("native_hsm_is_opened() end result = 1");
    }

    public static void testOpenWithoutTheWrapperLibraryReportsTheLoader() {
        closedAndReset();
        SecureModuleVault.useWrapper("/nonexistent/libvaultcore.so");
        checkEquals(-1, HSMInterface.open(), "open");
        check(!HSMInterface.isOpened(), "still closed");
        boolean loaderText = false;
        for (String r : NativeProbe.logRecords()) {
            loaderText |= r.startsWith("HAL_JNI|6|") && r.contains("/nonexistent/libvaultcore.so");
        }
        check(loaderText, "the loader's text at ERROR");
    }

    public static void testAWrapperRefusingToOpenIsUndone() {
        closedAndReset();
        SecureModuleVault.failNext(SecureModuleVault.FN_OPEN, 1, -5);
        checkEquals(-5, HSMInterface.open(), "the wrapper's result");
        check(!HSMInterface.isOpened(), "not open");
        checkLogged("native_hsm_vkt_open return error value = -5\n");
        checkEquals(-1, HSMInterface.close(), "close after a failed open");
        checkEquals(0, HSMInterface.open(), "open again");
    }

    public static void testAWrapperWithoutOpenIsNotOpened() {
        closedAndReset();
        SecureModuleVault.useWrapper("libvaultcore_no_open.so");
        checkEquals(-1, HSMInterface.open(), "open");
        check(!HSMInterface.isOpened(), "not open");
        check(NativeProbe.logged("HAL_JNI", "Failed to findhsm_vkt_open"), "missing name logged");
        boolean atError = false;
        for (String r : NativeProbe.logRecords()) atError |= r.equals("HAL_JNI|6|Failed to findhsm_vkt_open");
        check(atError, "at ERROR");
    }

    public static void testCloseReturnsTheWrappersResultAndClosesAnyway() {
        opened();
        SecureModuleVault.failNext(SecureModuleVault.FN_CLOSE, 1, -9);
        checkEquals(-9, HSMInterface.close(), "close");
        check(!HSMInterface.isOpened(), "closed whatever the wrapper said");
        checkLogged("native_hsm_vkt_close() is called");
        checkEquals(-1, HSMInterface.close(), "close again");
    }

    // ---- rows that need only an open module ------------------------------------------------------

    public static void testKeyPairForwardingAndTheUnusedInt() {
        opened();
        checkEquals(SecureModuleVault.error(SecureModuleVault.EINVAL), HSMInterface.generateKeyPair("k", 1, 2),
                "the wrapper's refusal passes through");
        checkRecorded("hsm_vkt_generate_keypair(\"k\", 2) = " + SecureModuleVault.error(SecureModuleVault.EINVAL));
        checkEquals(0, HSMInterface.generateKeyPair("term", 77, 1024), "generate");
        checkEquals(1024, SecureModuleVault.keyPairBits("term"), "bits");
        checkEquals(0, HSMInterface.generateKeyPair("other", 0, 1024), "generate");
        checkEquals(2, HSMInterface.queryPrivateKeyCount(), "count");
        byte[] labels = new byte[32];
        checkEquals(11, HSMInterface.queryPrivateKeyLabels(labels, 32), "labels");
        check(new String(labels, 0, 11, StandardCharsets.US_ASCII).equals("term\0other\0"), "label bytes");
        checkEquals(-1, HSMInterface.queryPrivateKeyLabels(labels, 33), "capacity beyond the array");
        checkEquals(-1, HSMInterface.generateKeyPair(null, 0, 1024), "null label");
        checkEquals(0, HSMInterface.deleteKeyPair("other"), "delete");
        checkEquals(SecureModuleVault.error(SecureModuleVault.ENOKEY), HSMInterface.deleteKeyPair("other"), "again");
        checkEquals(-1, HSMInterface.deleteKeyPair(null), "null label");
        checkEquals(1, HSMInterface.queryPrivateKeyCount(), "count");
        checkLogged("native_hsm_vkt_generate_keypair() is called");
        checkLogged("native_hsm_vkt_delete_private_keypair() is called");
    }

    public static void testRsaPrivateKeyOperationsAgainstTheJdk() throws Exception {
        opened();
        checkEquals(0, HSMInterface.generateKeyPair("rsa", 0, 1024), "generate");
        PublicKey pub = KeyFactory.getInstance("RSA")
                .generatePublic(new X509EncodedKeySpec(SecureModuleVault.publicKey("rsa")));
        byte[] message = hex("6E0E2B4A1D3C5F7788990011AABBCCDD");
        byte[] signature = new byte[128];
        NativeProbe.startLogCapture();
        checkEquals(128, HSMInterface.doRSAEncrypt("rsa", message, signature, 128), "private encryption");
        Cipher verify = Cipher.getInstance("RSA/ECB/PKCS1Padding");
        verify.init(Cipher.DECRYPT_MODE, pub);
        check(Arrays.equals(message, verify.doFinal(signature)), "the public key recovers the message");
        checkRecorded("hsm_vkt_private_key_encrypt_decrypt(\"rsa\", 0, <16 bytes withheld>, 16, ptr, 128) = 128");
        checkLogged("+ bufPlainLength = 16");
        checkLogged("- bufPlainLength = 16");
        checkLogged("native_hsm_vkt_private_key_encrypt nResult = 128");

        byte[] secret = hex("C0FFEE00112233445566778899AABBCC");
        Cipher enc = Cipher.getInstance("RSA/ECB/PKCS1Padding");
        enc.init(Cipher.ENCRYPT_MODE, pub);
        byte[] cipher = enc.doFinal(secret);
        byte[] plain = new byte[64];
        checkEquals(16, HSMInterface.doRSADecrypt("rsa", cipher, plain, 64), "decryption");
        check(Arrays.equals(secret, Arrays.copyOf(plain, 16)), "the plaintext is copied back");
        checkRecorded("hsm_vkt_private_key_encrypt_decrypt(\"rsa\", 1, <128 bytes withheld>, 128, ptr, 64) = 16");
        checkNotLogged(message, "message");
        checkNotLogged(secret, "plaintext");

        SecureModuleVault.recordClear();
        checkEquals(-1, HSMInterface.doRSADecrypt("rsa", cipher, plain, 65), "capacity beyond the array");
        checkEquals(-1, HSMInterface.doRSAEncrypt(null, message, signature, 128), "null label");
        checkEquals(-1, HSMInterface.doRSAEncrypt("rsa", null, signature, 128), "null input");
        checkEquals(-1, HSMInterface.doRSADecrypt("rsa", cipher, null, 0), "null output");
        checkEquals(0, SecureModuleVault.record().length, "none reaches the wrapper");
    }

    public static void testCertificatesRoundTripThroughTheModule() throws Exception {
        opened();
        byte[] root = ROOT_PEM.getBytes(StandardCharsets.US_ASCII);
        checkEquals(0, HSMInterface.injectRootCertificate(3, "root-a", root, root.length, 1), "inject");
        checkRecorded("hsm_vkt_store_root_cert(3, \"root-a\", ptr, " + root.length + ", 1) = 0");
        checkEquals(-1, HSMInterface.injectRootCertificate(3, "root-b", root, root.length + 1, 1), "length beyond");
        checkEquals(-1, HSMInterface.injectRootCertificate(3, null, root, root.length, 1), "null label");
        checkEquals(-1, HSMInterface.injectRootCertificate(3, "root-b", null, 0, 1), "null certificate");
        checkEquals(1, HSMInterface.queryCertCount(3), "count");
        byte[] labels = new byte[16];
        checkEquals(7, HSMInterface.queryCertLabels(3, labels, 16), "labels");
        check(new String(labels, 0, 7, StandardCharsets.US_ASCII).equals("root-a\0"), "label bytes");

        byte[] out = new byte[1024];
        int n = HSMInterface.getCertificate(3, "root-a", out, 1024, 0);
        checkEquals(der(ROOT_PEM).length, n, "DER length");
        X509Certificate cert = (X509Certificate) CertificateFactory.getInstance("X.509")
                .generateCertificate(new ByteArrayInputStream(Arrays.copyOf(out, n)));
        check(cert.getSubjectX500Principal().getName().equals("CN=Test Root A"), "subject");
        checkRecorded("hsm_vkt_get_cert(3, \"root-a\", ptr, 1024, 0) = " + n);
        checkEquals(-1, HSMInterface.getCertificate(3, "root-a", out, 1025, 0), "capacity beyond the array");

        byte[] garbage = {1, 2, 3, 4, 5};
        checkEquals(SecureModuleVault.error(SecureModuleVault.ENOKEY),
                HSMInterface.injectPublicKeyCertificate("nokey", "c1", garbage, 5, 0), "no such key pair");
        checkRecorded("hsm_vkt_store_pubkey_cert(\"nokey\", \"c1\", ptr, 5, 0) = "
                + SecureModuleVault.error(SecureModuleVault.ENOKEY));
        checkEquals(-1, HSMInterface.injectPublicKeyCertificate("k", null, garbage, 5, 0), "null certificate label");
        checkEquals(-1, HSMInterface.injectPublicKeyCertificate("k", "c", garbage, 6, 0), "length beyond");

        checkEquals(0, HSMInterface.deleteCertificate(3, "root-a"), "delete");
        checkEquals(0, HSMInterface.queryCertCount(3), "count after delete");
        checkEquals(-1, HSMInterface.deleteCertificate(3, null), "null label");
        checkLogged("native_hsm_vkt_store_root_cert() is called");
        checkLogged("native_hsm_vkt_get_cert() is called");
    }

    public static void testRequestsCarryTheSubjectOrAnEmptyText() {
        opened();
        checkEquals(0, HSMInterface.generateKeyPair("term", 0, 1024), "generate");
        byte[] out = new byte[2048];
        int n = HSMInterface.generateCSR("term", "/CN=Till 7/O=Shop", out, 2048);
        check(n > 0, "request " + n);
        check(new String(out, 0, n, StandardCharsets.US_ASCII).startsWith("-----BEGIN CERTIFICATE REQUEST-----"), "PEM");
        checkRecorded("hsm_vkt_generate_csr(\"term\", \"/CN=Till 7/O=Shop\", ptr, 2048) = " + n);
        checkLogged("+native_hsm_vkt_generate_csr() is called");
        checkLogged("- native_hsm_vkt_generate_csr,result=" + n);
        n = HSMInterface.generateCSR("term", null, out, 2048);
        check(n > 0, "request with a null subject");
        checkRecorded("hsm_vkt_generate_csr(\"term\", \"\", ptr, 2048) = " + n);
        checkEquals(-1, HSMInterface.generateCSR(null, "", out, 2048), "null label");
        checkEquals(-1, HSMInterface.generateCSR("term", "", out, 2049), "capacity beyond the array");

        byte[] pinpad = new byte[4096];
        n = HSMInterface.generatePINPadCSR(pinpad, 4096);
        check(n > 0, "PIN pad request");
        checkRecorded("hsm_vkt_generate_pinpad_csr(ptr, 4096) = " + n);
        checkLogged("native_hsm_vkt_generate_pinpad_csr() is called");
    }

    public static void testRandomStatusSensorsAndReset() {
        opened();
        SecureModuleVault.randomFixed(hex("A1B2C3"));
        byte[] random = new byte[8];
        checkEquals(5, HSMInterface.getRandom(random, 5), "random");
        check(toHex(random, 8).equals("A1B2C3A1B2000000"), "copied back, within the count: " + toHex(random, 8));
        checkLogged("leave native_hsm_vkt_get_random() method, result = 5");
        checkEquals(-1, HSMInterface.getRandom(random, 9), "count beyond the array");
        checkEquals(-1, HSMInterface.getRandom(null, 0), "null array");

        SecureModuleVault.setTamperStatus(2);
        checkEquals(2, HSMInterface.isTampered(), "tamper status");
        checkLogged("native_hsm_vkt_query_status() is called");
        checkEquals(0, HSMInterface.enableSensor(0x2D), "sensors");
        checkEquals(0x2D, SecureModuleVault.sensorMask(), "mask passed");
        checkLogged("native_hsm_vkt_enable_sensor() is called : nSensorMask = 45 ");
        checkLogged("leave native_hsm_vkt_enable_sensor(), result = 0");

        checkEquals(0, HSMInterface.generateKeyPair("term", 0, 1024), "generate");
        String text = "\u00c4\u00d6\u00dc";  // three characters, six bytes of modified UTF-8
        checkEquals(0, HSMInterface.resetSaveModule(text), "reset");
        checkRecorded("hsm_vkt_reset(<6 bytes withheld>, 3) = 0");
        checkEquals(0, HSMInterface.queryPrivateKeyCount(), "wiped");
        checkNotLogged(text.getBytes(StandardCharsets.UTF_8), "reset text");
        checkEquals(-1, HSMInterface.resetSaveModule(null), "null text");
    }

    public static void testTheKeyObjectIsSavedAndDeletedWithThePasswordSetting() {
        opened();
        String password = System.getenv("HSM_KEY_OBJECT_PASSWORD");
        check(password != null && password.length() == 8, "the test runs with the password setting");
        byte[] key = hex("308184020100301006072A8648CE3D020106052B8104000A");
        checkEquals(-1, HSMInterface.saveUnionPayPrivateKey(key, key.length + 1), "length beyond the array");
        checkEquals(0, SecureModuleVault.calls("hsm_vkt_save_object"), "not saved");
        checkEquals(0, HSMInterface.saveUnionPayPrivateKey(key, key.length), "save");
        checkEquals(1, SecureModuleVault.objectPasswordIs("uutcgo7652", password), "saved with the setting");
        check(("to6335|0|" + key.length).equals(SecureModuleVault.objectInfo("uutcgo7652")), "label, type, length");
        checkRecorded("hsm_vkt_save_object(\"uutcgo7652\", <" + key.length + " bytes withheld>, " + key.length + ", 0) = 0");
        checkLogged("CObj.strID = uutcgo7652\n");
        checkLogged("CObj.strLable = to6335\n");
        checkLogged("CObj.nObjectType = 0\n");
        checkLogged("native_hsm_vkt_save_unionpay_prikey() end result = 0");
        checkEquals(SecureModuleVault.error(SecureModuleVault.EEXIST), HSMInterface.saveUnionPayPrivateKey(key, key.length),
                "saved already");

        checkEquals(0, HSMInterface.deleteUnionPayPrivateKey(), "delete");
        checkRecorded("hsm_vkt_delete_object(\"uutcgo7652\", <8 bytes withheld>, 8) = 0");
        checkEquals(-1, SecureModuleVault.objectPasswordIs("uutcgo7652", password), "gone");
        checkLogged("native_hsm_vkt_del_unionpay_prikey() is called \n");
        checkLogged("native_hsm_vkt_del_unionpay_prikey() end result = 0");
        checkNotLogged(password.getBytes(StandardCharsets.US_ASCII), "password");
        checkNotLogged(key, "key");
    }

    // ---- rows that need their wrapper function ---------------------------------------------------

    public static void testSymmetricKeysEncryptInPlaceAgainstTheJdk() throws Exception {
        opened();
        byte[] key = hex("2B7E151628AED2A6ABF7158809CF4F3C");
        checkEquals(0, HSMInterface.updateKey(KEY_AES, 3, key), "update");
        checkRecorded("hsm_vkt_update_key(2, 3, <16 bytes withheld>, 16) = 0");
        checkLogged("native_hsm_update_key() is called 2 , 3\n");
        checkLogged("native_hsm_update_key() nDataLength 16 \n");
        checkLogged("native_hsm_update_key() end result = 0");
        check(HSMInterface.isKeyExist(KEY_AES, 3), "exists");
        check(!HSMInterface.isKeyExist(KEY_AES, 4), "does not exist");
        checkLogged("native_hsm_is_key_exist() result = 1");
        checkLogged("native_hsm_is_key_exist() end isExist = 1");

        byte[] plain = hex("6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51");
        byte[] data = plain.clone();
        byte[] iv = new byte[16];
        checkEquals(32, HSMInterface.keyEncrypt(KEY_AES, 3, 0, data, iv), "encrypt");
        checkRecorded("hsm_vkt_key_encrypt(2, 3, 0, <32 bytes withheld>, 32, ptr, 16) = 32");
        checkLogged("native_hsm_key_encrypt() is called 2 , 3, 0\n");
        checkLogged("native_hsm_key_encrypt() nDataLength 32 , 16\n");
        checkLogged("native_hsm_key_encrypt() end result = 32");
        Cipher aes = Cipher.getInstance("AES/ECB/NoPadding");
        aes.init(Cipher.ENCRYPT_MODE, new SecretKeySpec(key, "AES"));
        check(Arrays.equals(aes.doFinal(plain), data), "enciphered in place");
        checkEquals(32, HSMInterface.keyDecrypt(KEY_AES, 3, 0, data, null), "decrypt without a vector");
        check(Arrays.equals(plain, data), "deciphered in place");
        checkRecorded("hsm_vkt_key_decrypt(2, 3, 0, <32 bytes withheld>, 32, null, 0) = 32");
        checkLogged("native_hsm_key_decrypt() nDataLength 32 ,nIVLength 0\n");
        checkEquals(-1, HSMInterface.keyEncrypt(KEY_AES, 3, 0, null, iv), "null data");
        checkNotLogged(key, "key");
        checkNotLogged(plain, "plaintext");

        byte[] sm4 = hex("0123456789ABCDEFFEDCBA9876543210");
        checkEquals(0, HSMInterface.updateSM4Key(5, sm4, null), "SM4 without a check value");
        checkRecorded("hsm_vkt_update_sm4(5, <16 bytes withheld>, 16, null, 0) = 0");
        checkLogged("native_hsm_update_sm4_key() is called 5 , 5\n");
        checkLogged("native_hsm_update_sm4_key() nDataLength 16 \n");
        checkEquals(16, SecureModuleVault.symKeyLength(KEY_SM4, 5), "stored");
        checkEquals(-1, HSMInterface.updateKey(KEY_AES, 1, null), "null key");
        checkNotLogged(sm4, "SM4 key");
    }

    public static void testFlashIdRevocationListsAndExportedNames() throws Exception {
        opened();
        byte[] id = new byte[24];
        checkEquals(17, HSMInterface.getFlashID(id), "flash id");
        check(new String(id, 0, 17, StandardCharsets.US_ASCII).equals("TVXSIM-FLASH-0001"), "id bytes");
        checkRecorded("hsm_vkt_get_flash_id(ptr, 24) = 17");
        checkLogged("native_hsm_get_flash_id() nDataLength = 24 \n");
        checkLogged("native_hsm_get_flash_id() end result = 17");

        byte[] crl = CRL_PEM.getBytes(StandardCharsets.US_ASCII);
        checkEquals(0, HSMInterface.saveCrl("crl-1", crl), "save");
        checkRecorded("hsm_vkt_save_crl(\"crl-1\", ptr, " + crl.length + ", 0) = 0");
        byte[] out = new byte[512];
        int n = HSMInterface.getCrl("crl-1", out);
        check(Arrays.equals(der(CRL_PEM), Arrays.copyOf(out, n)), "the list comes back as DER");
        checkRecorded("hsm_vkt_get_crl(\"crl-1\", ptr, 512, 0) = " + n);
        byte[] labels = new byte[16];
        checkEquals(6, HSMInterface.queryCrlLabels(labels), "labels");
        checkRecorded("hsm_vkt_query_crl_labels(ptr, 16) = 6");
        checkLogged("native_hsm_save_crl() end result = 0");
        checkLogged("native_hsm_get_crl() end result = " + n);
        checkEquals(-1, HSMInterface.saveCrl(null, crl), "null label");
        checkEquals(-1, HSMInterface.getCrl("crl-1", null), "null buffer");

        checkEquals(0, HSMInterface.existMethod("hsm_vkt_get_version"), "exported beyond the bound names");
        checkEquals(0, HSMInterface.existMethod("hsm_vkt_get_public_key"), "a bound name");
        checkEquals(-1, HSMInterface.existMethod("hsm_vkt_no_such_function"), "not exported");
        checkEquals(-1, HSMInterface.existMethod(null), "null name");
        checkLogged("native_hsm_exist_method(hsm_vkt_get_version) is called\n");
        checkLogged("native_hsm_exist_method() end result = 0");
        HSMInterface.close();
        checkEquals(-1, HSMInterface.existMethod("hsm_vkt_get_version"), "closed");
    }

    public static void testAWrapperWithoutGetCrlRaisesOnlyForGetCrl() throws Exception {
        closedAndReset();
        SecureModuleVault.useWrapper("libvaultcore_no_get_crl.so");
        checkEquals(0, HSMInterface.open(), "open");
        check(NativeProbe.logged("HAL_JNI", "Failed to findhsm_vkt_get_crl"), "missing name logged at open");
        byte[] labels = new byte[16];
        checkEquals(0, HSMInterface.queryCrlLabels(labels), "labels still work");
        checkThrowsFor("getCrl", () -> HSMInterface.getCrl("crl-1", new byte[64]));
        checkLogged("invoke throw_exception() end");
        check(!NativeProbe.loggedAnywhere("native_hsm_get_crl() end result"), "no end line after the exception");
    }

    public static void testAWrapperWithoutSm4UpdateFailsKeyExistence() throws Exception {
        closedAndReset();
        SecureModuleVault.useWrapper("libvaultcore_no_sm4.so");
        checkEquals(0, HSMInterface.open(), "open");
        checkEquals(0, HSMInterface.updateKey(KEY_AES, 0, new byte[16]), "update");
        checkThrowsFor("updateSM4Key", () -> HSMInterface.isKeyExist(KEY_AES, 0));
        checkThrowsFor("updateSM4Key", () -> HSMInterface.updateSM4Key(0, new byte[16], null));
    }

    public static void testAnOlderWrapperRaisesForEachNewerFunction() throws Exception {
        closedAndReset();
        SecureModuleVault.useWrapper("libvaultcore_basic.so");
        checkEquals(0, HSMInterface.open(), "open");
        byte[] b = new byte[32];
        checkThrowsFor("updateKey", () -> HSMInterface.updateKey(KEY_AES, 0, b));
        checkThrowsFor("keyEncrypt", () -> HSMInterface.keyEncrypt(KEY_AES, 0, 0, b, null));
        checkThrowsFor("keyDecrypt", () -> HSMInterface.keyDecrypt(KEY_AES, 0, 0, b, null));
        checkThrowsFor("isKeyExist", () -> HSMInterface.isKeyExist(KEY_AES, 0));
        checkThrowsFor("getFlashID", () -> HSMInterface.getFlashID(b));
        checkThrowsFor("updateSM4Key", () -> HSMInterface.updateSM4Key(0, b, null));
        checkThrowsFor("saveCrl", () -> HSMInterface.saveCrl("l", b));
        checkThrowsFor("getCrl", () -> HSMInterface.getCrl("l", b));
        checkThrowsFor("queryCrlLabels", () -> HSMInterface.queryCrlLabels(b));
        checkEquals(8, HSMInterface.getRandom(b, 8), "the older functions still work");
        checkEquals(-1, HSMInterface.existMethod("hsm_vkt_update_key"), "not exported");
    }
}
