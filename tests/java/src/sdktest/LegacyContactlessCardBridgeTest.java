package sdktest;

import static sdktest.LegacyCardDriverLibrary.ALREADY_OPEN;
import static sdktest.LegacyCardDriverLibrary.EACCES;
import static sdktest.LegacyCardDriverLibrary.ENODEV;
import static sdktest.LegacyCardDriverLibrary.ENOTCONN;
import static sdktest.LegacyCardDriverLibrary.LOAD_LIBRARY;
import static sdktest.LegacyCardDriverLibrary.NOT_OPENED;
import static sdktest.LegacyCardDriverLibrary.NO_SYMBOL;
import static sdktest.LegacyCardDriverLibrary.NULL_ARGUMENT;
import static sdktest.LegacyCardDriverLibrary.hex;
import static sdktest.LegacyCardDriverLibrary.checkText;
import static sdktest.LegacyCardDriverLibrary.hexOf;
import static sdktest.LegacyCardDriverLibrary.logged;
import static sdktest.LegacyCardDriverLibrary.readerError;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.RFCardInterface;
import java.util.concurrent.TimeUnit;
import java.util.function.IntSupplier;

/**
 * The older contactless card-reader bridge on its primary class, over the stand-in driver with a
 * virtual card. The methods run in name order and share the reader.
 */
public final class LegacyContactlessCardBridgeTest {
    private static final String BRIDGE = System.getProperty("sdktest.lib") + "/libjni_brimsart_rfcard.so";
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/contactless-ppse-fdda.json";
    private static final byte[] SELECT_PPSE = hex("00A404000E325041592E5359532E444446303100");
    // Key A, access bits, key B of a sector trailer.
    private static final String KEY_A = "A0A1A2A3A4A5";
    private static final String KEY_B = "B0B1B2B3B4B5";
    // A value block holding 100 with address byte 5.
    private static final String VALUE_100 = "640000009BFFFFFF6400000005FA05FA";

    public static void main(String[] args) {
        System.load(BRIDGE);
        NativeProbe.simReset();
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.STAND_IN);
        NativeProbe.startLogCapture();
        TestRunner.run(LegacyContactlessCardBridgeTest.class);
    }

    private static RFCardInterface.Event nextEvent() throws InterruptedException {
        RFCardInterface.Event event = RFCardInterface.EVENTS.poll(2, TimeUnit.SECONDS);
        check(event != null, "a reader event arrives");
        return event;
    }

    /** Two sectors: the identifier 11223344, the value 100 in block 1, trailers with keys A and B. */
    private static byte[] twoSectors() {
        String zero = "0".repeat(32);
        String trailer = KEY_A + "FF078069" + KEY_B;
        return hex("11223344" + "0".repeat(24) + VALUE_100 + zero + trailer + zero + zero + zero + trailer);
    }

    /** The natives after open, other than isOpened, with arguments that pass the bridge's own checks. */
    private static IntSupplier[] natives() {
        return new IntSupplier[] {
            () -> RFCardInterface.searchBegin(0, 0, -1),
            () -> RFCardInterface.searchEnd(),
            () -> RFCardInterface.attach(new byte[32]),
            () -> RFCardInterface.detach(),
            () -> RFCardInterface.transmit(SELECT_PPSE, SELECT_PPSE.length, new byte[64]),
            () -> RFCardInterface.sendControlCommand(2, new byte[0], 0),
            () -> RFCardInterface.verify(0, 0, new byte[6], 6),
            () -> RFCardInterface.read(0, 0, new byte[16], 16),
            () -> RFCardInterface.write(0, 1, new byte[16], 16),
            () -> RFCardInterface.queryInfo(new int[1], new int[1]),
            () -> RFCardInterface.readValue(0, 1, new byte[4], 4, new byte[1]),
            () -> RFCardInterface.writeValue(0, 1, 5, 4, (byte) 1),
            () -> RFCardInterface.increment(0, 1, 1),
            () -> RFCardInterface.decrement(0, 1, 1),
            () -> RFCardInterface.transfer(0, 1),
            () -> RFCardInterface.restore(0, 1),
            () -> RFCardInterface.touch(),
            () -> RFCardInterface.close(),
        };
    }

    /** The natives bound from the optional chain, from query_info on. */
    private static IntSupplier[] chainNatives() {
        IntSupplier[] all = natives();
        return java.util.Arrays.copyOfRange(all, 9, 17);
    }

    public static void test01_everyNativeRefusesBeforeOpen() {
        check(!RFCardInterface.isOpened(), "not open");
        check(logged(4, "native_contactless_card__is_opened() is called\n"), "isOpened logs its call");
        check(logged(4, "native_contactless_card__is_opened() end result = 0"), "and its result");
        IntSupplier[] natives = natives();
        for (int i = 0; i < natives.length; i++) checkEquals(NOT_OPENED, natives[i].getAsInt(), "native " + i);
        check(NativeProbe.simRecord().length == 0, "no driver call was made");
    }

    public static void test02_openReturnsTheDriversErrorValueAndASecondOpenIsRefused() {
        checkEquals(0, RFCardInterface.open(), "open: the driver's error value 0, not the handle");
        check(RFCardInterface.isOpened(), "open");
        check(logged(4, "+ FindClass()"), "the callback class looked up");
        checkEquals(ALREADY_OPEN, RFCardInterface.open(), "second open");
        check(logged(4, "- native_contactless_card_open, result = -254"), "refusal logged");
        check(RFCardInterface.isOpened(), "still open");
        checkEquals(1, count("contactless_card_open("), "the reader opened once");
        String opened = NativeProbe.recordLine("contactless_card_open(");
        int handle = Integer.parseInt(opened.replaceAll(".*\\) = (-?[0-9]+).*", "$1"));
        check(handle > 0, "the driver's handle");
        checkEquals(handle, LegacyCardDriverLibrary.contactlessBridgeHandle(BRIDGE), "the exported handle getter");
        check(logged(4, "native_contactless_card_get_handle() end result = " + handle), "its result logged");
    }

    private static int count(String prefix) {
        int n = 0;
        for (String line : NativeProbe.simRecord()) {
            if (line.startsWith(prefix)) n++;
        }
        return n;
    }

    public static void test03_nullAndShortArraysAreRefusedBeforeTheDriver() {
        byte[] response = new byte[64];
        IntSupplier[] refused = {
            () -> RFCardInterface.transmit(null, 0, response),
            () -> RFCardInterface.transmit(SELECT_PPSE, SELECT_PPSE.length, null),
            () -> RFCardInterface.transmit(SELECT_PPSE, SELECT_PPSE.length + 1, response),
            () -> RFCardInterface.sendControlCommand(2, null, 0),
            () -> RFCardInterface.verify(0, 0, null, 6),
            () -> RFCardInterface.verify(0, 0, new byte[5], 6),
            () -> RFCardInterface.read(0, 0, null, 16),
            () -> RFCardInterface.write(0, 0, null, 16),
            () -> RFCardInterface.queryInfo(null, new int[1]),
            () -> RFCardInterface.queryInfo(new int[1], new int[0]),
            () -> RFCardInterface.readValue(0, 1, null, 4, new byte[1]),
            () -> RFCardInterface.readValue(0, 1, new byte[4], 4, null),
        };
        NativeProbe.startLogCapture();
        int before = NativeProbe.simRecord().length;
        for (int i = 0; i < refused.length; i++) checkEquals(NULL_ARGUMENT, refused[i].getAsInt(), "case " + i);
        checkEquals(before, NativeProbe.simRecord().length, "no driver call");
        check(!logged(4, "+ native_contactless_card_transmit()"), "early refusals are not logged");
    }

    public static void test04_aSearchReportsTheCardWithItsData() throws InterruptedException {
        RFCardInterface.EVENTS.clear();
        checkEquals(0, NativeProbe.simContactlessTap(PROFILE), "tap");
        checkEquals(0, RFCardInterface.searchBegin(0, 0, -1), "search");
        check(NativeProbe.recorded("contactless_card_search_target_begin("), "forwarded");
        RFCardInterface.Event event = nextEvent();
        checkEquals(0, event.event, "card found");
        checkEquals(5, event.data.length, "five data bytes");
        checkText("015A000001", hexOf(event.data, 5), "type A, first tap");
        check(!event.thread.equals(Thread.currentThread().getName()), "called on the driver's thread");
        check(logged(4, "+keyevent_notifier"), "notifier logged");
        check(!NativeProbe.loggedAnywhere("Callback is running in java thread!!!"), "the driver thread was attached");
    }

    public static void test05_rawEventsKeepTheirLength() throws InterruptedException {
        RFCardInterface.EVENTS.clear();
        checkEquals(0, NativeProbe.simContactlessRawEvent(0, null), "an event without data");
        checkEquals(0, nextEvent().data.length, "an empty array");
        checkEquals(0, NativeProbe.simContactlessRawEvent(0, hex("08")), "a collision");
        RFCardInterface.Event collision = nextEvent();
        checkText("08", hexOf(collision.data, collision.data.length), "its one byte");
    }

    public static void test06_attachWithoutAnArrayActivatesTheCard() {
        NativeProbe.startLogCapture();
        int n = RFCardInterface.attach(null);
        check(n > 0, "the activation length");
        check(NativeProbe.recorded("contactless_card_attach_target(") && NativeProbe.recordLine("contactless_card_attach_target(")
                        .contains(", null, 0) = " + n),
                "no buffer and length 0");
        check(logged(4, "- native_contactless_card_attach_target(), result = " + n), "result logged");
    }

    public static void test07_transmitSendsTheGivenLength() {
        byte[] command = new byte[SELECT_PPSE.length + 10];
        System.arraycopy(SELECT_PPSE, 0, command, 0, SELECT_PPSE.length);
        byte[] response = new byte[258];
        int n = RFCardInterface.transmit(command, SELECT_PPSE.length, response);
        check(n >= 2, "an answer with a status word");
        checkEquals(0x9000, ((response[n - 2] & 0xFF) << 8) | (response[n - 1] & 0xFF), "SW1 SW2");
        check(NativeProbe.recorded("contactless_card_transmit(") && NativeProbe.recordLine("contactless_card_transmit(")
                        .contains(", 00A404000E325041592E5359532E444446303100, 20, 258) = 0"),
                "20 bytes of the 30-byte array");
        checkEquals(1, RFCardInterface.touch(), "the card is in the field");
    }

    public static void test08_memoryCardOperations() {
        checkEquals(0, LegacyCardDriverLibrary.contactlessMemoryLoad(twoSectors()), "memory");
        checkEquals(readerError(EACCES), RFCardInterface.read(0, 1, new byte[16], 16), "a sector needs its key");
        checkEquals(readerError(EACCES), RFCardInterface.verify(0, 0, hex(KEY_B), 6), "key B as key A");
        checkEquals(0, RFCardInterface.verify(1, 0, hex(KEY_B), 6), "key B");
        check(logged(4, "- native_contactless_card_mc_verify_pin(),result = 0"), "verify logged");
        check(NativeProbe.recorded("contactless_card_mc_verify_pin(") && !String.join("\n", NativeProbe.simRecord()).contains(KEY_B),
                "the key is withheld");
        byte[] block = new byte[16];
        checkEquals(16, RFCardInterface.read(0, 1, block, 16), "read");
        checkText(VALUE_100, hexOf(block, 16), "the value block");
        int[] sectors = new int[1];
        int[] id = new int[1];
        checkEquals(0, RFCardInterface.queryInfo(sectors, id), "info");
        checkEquals(2, sectors[0], "sectors");
        checkEquals(0x11223344, id[0], "identifier");
        byte[] value = new byte[4];
        byte[] address = new byte[1];
        checkEquals(4, RFCardInterface.readValue(0, 1, value, 4, address), "read value");
        checkText("64000000", hexOf(value, 4), "100, little endian");
        checkEquals(5, address[0], "address byte");
        checkEquals(0, RFCardInterface.decrement(0, 1, 30), "decrement");
        checkEquals(0, RFCardInterface.transfer(0, 2), "transfer");
        checkText("46000000B9FFFFFF4600000005FA05FA", hexOf(LegacyCardDriverLibrary.contactlessMemoryPeek(2), 16), "70");
        check(NativeProbe.recorded("contactless_card_mc_decrement(") && NativeProbe.recordLine("contactless_card_mc_decrement(")
                        .contains(", 0, 1, 30, 4) = 0"),
                "the amount by address with length 4");
        checkEquals(0, RFCardInterface.increment(0, 2, 5), "increment");
        checkEquals(0, RFCardInterface.transfer(0, 2), "transfer");
        checkText("4B000000B4FFFFFF4B00000005FA05FA", hexOf(LegacyCardDriverLibrary.contactlessMemoryPeek(2), 16), "75");
        checkEquals(0, RFCardInterface.restore(0, 1), "restore");
        checkEquals(0, RFCardInterface.transfer(0, 2), "transfer");
        checkText(VALUE_100, hexOf(LegacyCardDriverLibrary.contactlessMemoryPeek(2), 16), "100 again");
        // The value is one int: a length past it (or below 0) is refused before the driver reads it.
        int calls = writeValueCalls();
        for (int c : new int[] {5, 8, 1 << 20, Integer.MAX_VALUE, -1, Integer.MIN_VALUE}) {
            checkEquals(NULL_ARGUMENT, RFCardInterface.writeValue(0, 2, -2, c, (byte) 9), "write value of length " + c);
        }
        checkEquals(calls, writeValueCalls(), "none reached the driver");
        checkText(VALUE_100, hexOf(LegacyCardDriverLibrary.contactlessMemoryPeek(2), 16), "the block unchanged");
        checkEquals(0, RFCardInterface.writeValue(0, 2, -2, 4, (byte) 9), "write value");
        checkText("FEFFFFFF01000000FEFFFFFF09F609F6", hexOf(LegacyCardDriverLibrary.contactlessMemoryPeek(2), 16), "-2");
        byte[] data = hex("000102030405060708090A0B0C0D0E0F");
        checkEquals(0, RFCardInterface.write(0, 2, data, 16), "write");
        checkText("000102030405060708090A0B0C0D0E0F", hexOf(LegacyCardDriverLibrary.contactlessMemoryPeek(2), 16), "written");
        checkEquals(readerError(EACCES), RFCardInterface.write(0, 0, data, 16), "the identifier block stays");
    }

    public static void test09_closeReleasesTheBinding() {
        checkEquals(0, RFCardInterface.detach(), "detach");
        checkEquals(readerError(ENOTCONN), RFCardInterface.transfer(0, 1), "the driver's answer for an inactive card");
        NativeProbe.startLogCapture();
        checkEquals(0, RFCardInterface.close(), "close");
        check(logged(4, "- native_contactless_card_close(), result = 0"), "close logged");
        check(!RFCardInterface.isOpened(), "closed");
        checkEquals(NOT_OPENED, RFCardInterface.close(), "a second close");
        checkEquals(NOT_OPENED, LegacyCardDriverLibrary.contactlessBridgeHandle(BRIDGE), "no handle when closed");
        checkEquals(NOT_OPENED, RFCardInterface.searchBegin(0, 0, -1), "natives refuse again");
    }

    public static void test10_aDriverWithoutQueryInfoLacksTheWholeOptionalChain() {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.WITHOUT_QUERY_INFO);
        NativeProbe.startLogCapture();
        checkEquals(0, RFCardInterface.open(), "open");
        check(logged(4, "can't find contactless_card_query_info"), "the first missing name logged");
        check(!NativeProbe.loggedAnywhere("can't find contactless_card_mc_read_value"), "the chain stops there");
        IntSupplier[] chain = chainNatives();
        for (int i = 0; i < chain.length; i++) checkEquals(NO_SYMBOL, chain[i].getAsInt(), "chain native " + i);
        checkEquals(0, RFCardInterface.searchEnd(), "the required ones work");
        checkEquals(0, RFCardInterface.close(), "close");
    }

    public static void test11_aDriverWithoutRestoreLacksRestoreAndTouch() {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.WITHOUT_RESTORE);
        checkEquals(0, RFCardInterface.open(), "open");
        checkEquals(NO_SYMBOL, RFCardInterface.restore(0, 1), "restore");
        checkEquals(NO_SYMBOL, RFCardInterface.touch(), "touch, after restore in the chain");
        checkEquals(readerError(ENOTCONN), RFCardInterface.transfer(0, 1), "transfer reaches the driver");
        checkEquals(0, RFCardInterface.close(), "close");
    }

    public static void test12_aDriverWithoutARequiredFunctionIsRefused() {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.WITHOUT_REQUIRED);
        NativeProbe.startLogCapture();
        checkEquals(NO_SYMBOL, RFCardInterface.open(), "open");
        check(logged(4, "can't find contactless_card_mc_write"), "the missing name logged");
        check(logged(4, "card_open_clean"), "cleaned up");
        check(!RFCardInterface.isOpened(), "closed");
    }

    public static void test13_aMissingLibraryIsRefused() {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.MISSING);
        NativeProbe.startLogCapture();
        checkEquals(LOAD_LIBRARY, RFCardInterface.open(), "open");
        check(NativeProbe.loggedAnywhere("no-such-dir"), "the loader's reason logged");
        check(!RFCardInterface.isOpened(), "closed");
    }

    public static void test13b_noHandleIsAFailureWhateverTheErrorValue() {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.WITHOUT_HANDLE);
        NativeProbe.startLogCapture();
        checkEquals(NOT_OPENED, RFCardInterface.open(), "no handle, error value 0");
        check(logged(4, "card_open_clean"), "cleaned up");
        check(!RFCardInterface.isOpened(), "closed");
    }

    public static void test14_aFailedDriverOpenLeavesTheBridgeClosed() {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.STAND_IN);
        checkEquals(0, NativeProbe.simFailNext(NativeProbe.OP_CONTACTLESS_OPEN, 1, 0), "the next open fails");
        checkEquals(readerError(ENODEV), RFCardInterface.open(), "the driver's error value");
        check(!RFCardInterface.isOpened(), "closed");
        checkEquals(0, RFCardInterface.open(), "a later open works");
        checkEquals(0, RFCardInterface.close(), "close");
    }

    private static int writeValueCalls() {
        int n = 0;
        for (String line : NativeProbe.simRecord()) {
            if (line.startsWith("contactless_card_mc_write_value(")) n++;
        }
        return n;
    }
}
