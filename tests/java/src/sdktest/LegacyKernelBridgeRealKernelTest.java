package sdktest;

import static sdktest.LegacyKernelBridgeSupport.LIB;
import static sdktest.LegacyKernelBridgeSupport.next;
import static sdktest.LegacyKernelBridgeSupport.useKernel;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.EMVKernelCallbacks;
import com.brimsart.jniinterface.EMVKernelInterface;
import java.nio.charset.StandardCharsets;

/**
 * One contact transaction through the older kernel bridge's natives, with the real libChipKernel over
 * the stand-in driver and a virtual card: the terminal set by the fixed-layout record, online PIN,
 * an approving host, the result read back from the tag store.
 */
public final class LegacyKernelBridgeRealKernelTest {
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/minimal-contact.json";

    public static void main(String[] args) {
        System.load(LegacyKernelBridgeSupport.BRIDGE);
        NativeProbe.simReset();
        TestRunner.run(LegacyKernelBridgeRealKernelTest.class);
    }

    private static byte[] hex(String s) {
        byte[] out = new byte[s.length() / 2];
        for (int i = 0; i < out.length; i++) out[i] = (byte) Integer.parseInt(s.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    private static String tag(int tag) {
        byte[] value = new byte[64];
        int n = EMVKernelInterface.emv_get_tag_data(tag, value, value.length);
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < n; i++) sb.append(String.format("%02X", value[i]));
        return sb.toString();
    }

    /** The fixed terminal record, bytes 0 to 52. */
    private static byte[] terminalRecord() {
        byte[] name = "HOST TERMINAL".getBytes(StandardCharsets.US_ASCII);
        byte[] record = new byte[53];
        System.arraycopy(hex("0840"), 0, record, 0, 2);                       // 9F1A
        System.arraycopy("12345678".getBytes(StandardCharsets.US_ASCII), 0, record, 2, 8);   // 9F1C
        System.arraycopy("00000001".getBytes(StandardCharsets.US_ASCII), 0, record, 10, 8);  // 9F1E
        System.arraycopy(hex("0840"), 0, record, 18, 2);                      // 5F2A
        System.arraycopy(hex("E0F8C8"), 0, record, 20, 3);                    // 9F33
        record[23] = 0x22;                                                    // 9F35
        record[24] = 0x02;                                                    // 5F36
        System.arraycopy(hex("6000F0A001"), 0, record, 25, 5);                // 9F40
        record[30] = (byte) name.length;                                      // 9F4E
        System.arraycopy(name, 0, record, 31, name.length);
        return record;
    }

    public static void test01_loadTheRealKernelAndSetTheTerminal() {
        useKernel(LIB + "/libChipKernel.so");
        checkEquals(0, EMVKernelInterface.loadEMVKernel(), "load");
        EMVKernelInterface.emv_kernel_initialize();
        byte[] version = new byte[32];
        checkEquals(18, EMVKernelInterface.emv_get_version_string(version, version.length), "version length");
        check("4.3G_01_20180928".equals(new String(version, 0, 16, StandardCharsets.US_ASCII)), "version");
        checkEquals(0, EMVKernelInterface.emv_terminal_param_set(terminalRecord()), "terminal record");
        checkEquals(1, EMVKernelInterface.emv_aidparam_clear(), "clear the applications");
        byte[] aid = hex("9F0607A0000000031010" + "DF010100" + "9F09020096" + "DF1105DC4000A800"
                + "DF1205DC4004F800" + "DF13050010000000" + "9F1B0400001388" + "DF150400000000"
                + "DF160163" + "DF170100" + "DF14039F3704" + "DF180101");
        checkEquals(0, EMVKernelInterface.emv_aidparam_add(aid, aid.length), "the card's application");
    }

    public static void test02_aContactTransactionRunsToAnOnlineApproval() throws Exception {
        EMVKernelCallbacks.received.clear();
        check(EMVKernelInterface.open_reader(1) >= 0, "open the contact reader");
        checkEquals(0, NativeProbe.simContactInsert(0, PROFILE), "insert the card");
        checkEquals(0, next("cardEventOccured").event, "CARD_INSERTED");

        EMVKernelInterface.emv_trans_initialize();
        checkEquals(0, EMVKernelInterface.emv_set_kernel_type((byte) 1), "contact");
        checkEquals(1, EMVKernelInterface.emv_get_kernel_type(), "the kernel type reads back");
        checkEquals(0, EMVKernelInterface.emv_set_trans_type((byte) 0), "purchase");
        checkEquals(0, EMVKernelInterface.emv_set_trans_amount("100".getBytes(StandardCharsets.US_ASCII)), "amount");
        checkEquals(3, EMVKernelInterface.emv_set_tag_data(0x9A, hex("261227"), 3), "date");
        checkEquals(3, EMVKernelInterface.emv_set_tag_data(0x9F21, hex("120000"), 3), "time");

        byte[] status = null;
        boolean askedPin = false;
        boolean wentOnline = false;
        for (int pass = 0; pass < 16; pass++) {
            checkEquals(0, EMVKernelInterface.emv_process_next(), "pass " + pass + " posted");
            EMVKernelCallbacks.Callback record = next("emvProcessCallback");
            check(record.thread != Thread.currentThread(), "the status comes on the process thread");
            status = record.status;
            if (status[0] != 1) break;  // not a continue: complete or error
            if (status[1] == 6) {       // online PIN entry
                askedPin = true;
                checkEquals(0, EMVKernelInterface.emv_set_online_pin_entered(1), "PIN entered");
            } else if (status[1] == 8) {  // online
                wentOnline = true;
                checkEquals(0, EMVKernelInterface.emv_set_online_result(1, "00".getBytes(StandardCharsets.US_ASCII), null, 0),
                        "the host approves");
            }
        }
        check(askedPin && wentOnline, "the card's CVM asked for online PIN and the kernel went online");
        check(status != null && status[0] == 2 && status[1] == 2,
                "COMPLETE_APPROVE_ONLINE, got {" + status[0] + ", " + status[1] + "}");
        checkEquals(0x40, Integer.parseInt(tag(0x9F27), 16), "a TC");
        checkEquals(16, tag(0x9F26).length(), "an 8-byte cryptogram");
        check("3030".equals(tag(0x8A)), "the host's response code");
        check("0840".equals(tag(0x9F1A)), "the country code from the terminal record");
        check("A0000000031010".equals(tag(0x84)), "the application selected");
    }

    public static void test03_closeAndExit() {
        EMVKernelInterface.close_reader(1);
        NativeProbe.simContactRemove(0);
        checkEquals(0, EMVKernelInterface.exitEMVKernel(), "exit");
    }
}
