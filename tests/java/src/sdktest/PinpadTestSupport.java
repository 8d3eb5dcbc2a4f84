package sdktest;

import static sdktest.TestRunner.check;

import javax.crypto.Cipher;
import javax.crypto.spec.IvParameterSpec;
import javax.crypto.spec.SecretKeySpec;

/** What the PIN-pad bridge tests of both generations share: hex text, the JDK's DES as the oracle, the log and call checks. */
public final class PinpadTestSupport {
    private PinpadTestSupport() {}

    public static byte[] hex(String s) {
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    public static String toHex(byte[] b) {
        StringBuilder sb = new StringBuilder();
        for (byte x : b) sb.append(String.format("%02X", x & 0xFF));
        return sb.toString();
    }

    /** DES encryption in mode "ECB" or "CBC" (iv null for ECB), no padding. */
    public static byte[] des(String mode, byte[] key, byte[] iv, byte[] data) {
        try {
            Cipher c = Cipher.getInstance("DES/" + mode + "/NoPadding");
            SecretKeySpec k = new SecretKeySpec(key, "DES");
            if (iv == null) c.init(Cipher.ENCRYPT_MODE, k);
            else c.init(Cipher.ENCRYPT_MODE, k, new IvParameterSpec(iv));
            return c.doFinal(data);
        } catch (Exception e) {
            throw new AssertionError(e);
        }
    }

    /** How many calls of the driver function the stand-in recorded. */
    public static int calls(String name) {
        int n = 0;
        for (String line : NativeProbe.simRecord()) {
            if (line.startsWith(name + "(")) n++;
        }
        return n;
    }

    /** Neither the bytes as text nor their first bytes spaced as a dump appear in any captured log record. */
    public static void checkNotLogged(byte[] secret, String what) {
        String plain = toHex(secret);
        StringBuilder spaced = new StringBuilder();
        for (int i = 0; i < 4 && i < secret.length; i++) spaced.append(String.format("%02X ", secret[i] & 0xFF));
        for (String r : NativeProbe.logRecords()) {
            String upper = r.toUpperCase();
            check(!upper.contains(plain) && !upper.contains(spaced.toString().trim()), what + " logged: " + r);
        }
    }
}
