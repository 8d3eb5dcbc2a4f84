package sdktest;

import static sdktest.LegacyCardDriverLibrary.EACCES;
import static sdktest.LegacyCardDriverLibrary.EINVAL;
import static sdktest.LegacyCardDriverLibrary.ENODEV;
import static sdktest.LegacyCardDriverLibrary.LOAD_LIBRARY;
import static sdktest.LegacyCardDriverLibrary.NOT_OPENED;
import static sdktest.LegacyCardDriverLibrary.NO_SYMBOL;
import static sdktest.LegacyCardDriverLibrary.hex;
import static sdktest.LegacyCardDriverLibrary.checkText;
import static sdktest.LegacyCardDriverLibrary.hexOf;
import static sdktest.LegacyCardDriverLibrary.logged;
import static sdktest.LegacyCardDriverLibrary.readerError;
import static sdktest.TestRunner.check;
import static sdktest.TestRunner.checkEquals;

import com.brimsart.jniinterface.SmartCardInterface;
import com.brimsart.jniinterface.SmartCardSlotInfo;
import java.util.concurrent.TimeUnit;
import java.util.function.IntSupplier;

/**
 * The older contact card-reader bridge on its primary class, over the stand-in driver with a virtual
 * card. The methods run in name order and share the reader.
 */
public final class LegacyContactCardBridgeTest {
    private static final String PROFILE = System.getProperty("sdktest.profiles") + "/minimal-contact.json";
    private static final byte[] SELECT_PSE = hex("00A404000E315041592E5359532E444446303100");
    private static int handle = -1;

    public static void main(String[] args) {
        System.load(System.getProperty("sdktest.lib") + "/libjni_brimsart_smartcard.so");
        NativeProbe.simReset();
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.STAND_IN);
        NativeProbe.startLogCapture();
        TestRunner.run(LegacyContactCardBridgeTest.class);
    }

    private static int[] nextEvent() throws InterruptedException {
        int[] event = SmartCardInterface.EVENTS.poll(2, TimeUnit.SECONDS);
        check(event != null, "a reader event arrives");
        return event;
    }

    private static int count(String prefix) {
        int n = 0;
        for (String line : NativeProbe.simRecord()) {
            if (line.startsWith(prefix)) n++;
        }
        return n;
    }

    /** Every native that needs the binding, called with harmless arguments. */
    private static IntSupplier[] boundNatives(int h) {
        return new IntSupplier[] {
            () -> SmartCardInterface.close(h),
            () -> SmartCardInterface.powerOn(h, new byte[32], new SmartCardSlotInfo()),
            () -> SmartCardInterface.powerOff(h),
            () -> SmartCardInterface.setSlotInfo(h, new SmartCardSlotInfo()),
            () -> SmartCardInterface.transmit(h, SELECT_PSE, new byte[64]),
            () -> SmartCardInterface.read(h, 0, new byte[4], 0),
            () -> SmartCardInterface.write(h, 0, new byte[4], 0),
            () -> SmartCardInterface.verify(h, new byte[3]),
            () -> SmartCardInterface.verify_extend(h, new byte[3], 0),
            () -> SmartCardInterface.setCardInfo(h, 1, 2),
            () -> SmartCardInterface.touch(h),
        };
    }

    public static void test01_everyNativeButOpenAndTheQueriesNeedsTheBinding() {
        IntSupplier[] natives = boundNatives(0);
        for (int i = 0; i < natives.length; i++) checkEquals(NOT_OPENED, natives[i].getAsInt(), "native " + i);
        check(NativeProbe.simRecord().length == 0, "no driver call was made");
        check(!logged(4, "+ native_smart_card_power_on, handle = 0"), "an early refusal is not logged");
    }

    public static void test02_theQueriesBindForTheCallOnly() {
        checkEquals(3, SmartCardInterface.queryMaxNumber(), "the stand-in's three slots");
        check(logged(4, "+ native_smart_card_query_max_number"), "entry logged");
        check(logged(4, "- native_smart_card_query_max_number, result = 3"), "result logged");
        checkEquals(0, SmartCardInterface.queryPresence(0), "empty slot");
        checkEquals(0, NativeProbe.simContactInsert(0, PROFILE), "insert");
        checkEquals(1, SmartCardInterface.queryPresence(0), "card present");
        check(logged(4, "-native_smart_card_query_presence, result = 1"), "presence result logged");
        checkEquals(NOT_OPENED, SmartCardInterface.close(0), "the bridge stays unbound");
    }

    public static void test03_openBindsAndTheCardInTheSlotReachesTheCallback() throws InterruptedException {
        NativeProbe.simWaitIdle(1000);
        SmartCardInterface.EVENTS.clear();
        handle = SmartCardInterface.open(0);
        check(handle >= 0, "open gives the driver's handle");
        check(logged(4, "+ native_smart_card_open, nSlotIndex = 0\n"), "entry logged");
        check(logged(4, "- native_smart_card_open, result = " + handle), "result logged");
        int[] event = nextEvent();
        checkEquals(0, event[0], "slot");
        checkEquals(0, event[1], "inserted");
        String thread = SmartCardInterface.EVENT_THREADS.poll(2, TimeUnit.SECONDS);
        check(thread != null && !thread.equals(Thread.currentThread().getName()), "called on the driver's thread");
        check(logged(6, "+keyevent_notifier(0, 0)"), "the notifier logs at error priority");
        check(!NativeProbe.loggedAnywhere("Callback is running in java thread!!!"), "the driver thread was attached");
    }

    public static void test04_powerOnFillsTheAtrAndTheSlotInfo() {
        byte[] atr = new byte[64];
        SmartCardSlotInfo info = new SmartCardSlotInfo();
        String expected = "3B8A8131FE45564341524420454D56318C";
        checkEquals(expected.length() / 2, SmartCardInterface.powerOn(handle, atr, info), "the ATR length");
        checkText(expected, hexOf(atr, expected.length() / 2), "the ATR");
        // TD1 81: T=1; no TA1 or TC1, so the reader's defaults.
        checkEquals(1, info.protocol, "protocol");
        checkEquals(0x11, info.FIDI, "FIDI");
        checkEquals(0, info.EGT, "EGT");
        checkEquals(9600, info.cwt, "cwt");
        checkEquals(15360, info.bwt, "bwt");
        check(logged(4, "- native_smart_card_power_on, result= " + expected.length() / 2), "result logged");
        checkEquals(-1, SmartCardInterface.powerOn(handle, atr, null), "no slot-info object");
        checkEquals(readerError(EINVAL), SmartCardInterface.powerOn(handle, null, info), "no ATR array: the driver's answer");
    }

    public static void test05_transmitExchangesWithTheVirtualCard() {
        byte[] response = new byte[258];
        int n = SmartCardInterface.transmit(handle, SELECT_PSE, response);
        check(n >= 2, "an answer with a status word");
        checkEquals(0x9000, ((response[n - 2] & 0xFF) << 8) | (response[n - 1] & 0xFF), "SW1 SW2");
        check(NativeProbe.recorded("smart_card_transmit(" + handle + ", 00A404000E315041592E5359532E444446303100, 20, 258)"),
                "the whole command array with the response capacity");
        check(logged(4, "- native_smart_card_transmit, result= " + n), "the returned length logged");
        byte[] small = new byte[2];
        checkEquals(readerError(105), SmartCardInterface.transmit(handle, SELECT_PSE, small), "ENOBUFS passes through");
    }

    public static void test06_slotAndCardInfoAndTouchForward() {
        SmartCardSlotInfo info = new SmartCardSlotInfo();
        info.protocol = 1;
        info.IFSC = 254;
        info.cwt = 0xFFFFFFFFL;
        checkEquals(0, SmartCardInterface.setSlotInfo(handle, info), "set slot info");
        checkEquals(LOAD_LIBRARY, SmartCardInterface.setSlotInfo(handle, null), "no object");
        checkEquals(0, SmartCardInterface.setCardInfo(handle, 7, 9), "card info");
        check(NativeProbe.recorded("smart_card_set_card_info(" + handle + ", 7, 9) = 0"), "forwarded as given");
        checkEquals(1, SmartCardInterface.touch(handle), "the card is in the slot");
        check(logged(4, "- native_smart_card_touch(),result = 1"), "touch result logged");
    }

    public static void test07_memoryCardThroughTheExtendedFunctions() {
        checkEquals(0, LegacyCardDriverLibrary.contactMemoryLoad(0, hex("00112233445566778899AABBCCDDEEFF"), hex("123456")),
                "memory area");
        byte[] four = new byte[4];
        checkEquals(4, SmartCardInterface.read(handle, 2, four, 0x142), "read");
        checkText("22334455", hexOf(four, 4), "the bytes at 2");
        check(NativeProbe.recorded("smart_card_mc_read_E(" + handle + ", 2, ptr, 4, 322) = 4"),
                "the extended read with the whole type and the array's length");
        byte[] two = hex("A1B2");
        checkEquals(readerError(EACCES), SmartCardInterface.write(handle, 0, two, 0), "a write before the code");
        checkEquals(readerError(EACCES), SmartCardInterface.verify(handle, hex("123457")), "a wrong code");
        checkEquals(2, LegacyCardDriverLibrary.contactMemoryAttempts(0), "one attempt used");
        checkEquals(0, SmartCardInterface.verify_extend(handle, hex("123456"), 7), "the right code");
        check(NativeProbe.recorded("smart_card_mc_verify_data_E(" + handle + ", <3 bytes withheld>, 3, 7) = 0"),
                "the value goes with it; the code is withheld");
        checkEquals(2, SmartCardInterface.write(handle, 0, two, 0), "write");
        checkText("A1B22233", hexOf(LegacyCardDriverLibrary.contactMemoryPeek(0, 0, 4), 4), "written");
        check(NativeProbe.recorded("smart_card_mc_write_E(" + handle + ", 0, A1B2, 2, 0) = 2"), "the extended write");
        checkEquals(0, SmartCardInterface.verify(handle, hex("123456")), "verify");
        check(logged(4, "- native_smart_card_mc_verify_data(),result = 0"), "verify result logged");
    }

    public static void test08_twoOpensShareTheBindingUntilTheLastClose() throws InterruptedException {
        int second = SmartCardInterface.open(0);
        check(second >= 0 && second != handle, "a second handle");
        nextEvent();
        checkEquals(0, SmartCardInterface.close(second), "first close");
        check(!logged(4, "native_smart_card_close, delete"), "the binding stays");
        checkEquals(1, SmartCardInterface.touch(handle), "the first handle still works");
        checkEquals(0, SmartCardInterface.close(handle), "last close");
        check(logged(4, "native_smart_card_close, delete"), "the binding goes");
        check(logged(4, "- native_smart_card_close, result= 0"), "result logged");
        IntSupplier[] natives = boundNatives(handle);
        for (int i = 0; i < natives.length; i++) checkEquals(NOT_OPENED, natives[i].getAsInt(), "native " + i + " after close");
        checkEquals(0, NativeProbe.simContactRemove(0), "remove");
        NativeProbe.simWaitIdle(1000);
        check(SmartCardInterface.EVENTS.isEmpty(), "a closed reader reports nothing");
    }

    public static void test09_aDriverWithoutTheExtendedFunctionsGetsTheOlderOnes() throws InterruptedException {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.WITHOUT_EXTENDED);
        NativeProbe.startLogCapture();
        checkEquals(0, NativeProbe.simContactInsert(0, PROFILE), "insert");
        handle = SmartCardInterface.open(0);
        check(handle >= 0, "open");
        nextEvent();
        check(logged(4, "can't find smart_card_mc_read_E"), "the missing read logged");
        check(logged(4, "can't find smart_card_mc_write_E"), "the missing write logged");
        check(logged(4, "can't find smart_card_touch"), "the missing touch logged");
        check(SmartCardInterface.powerOn(handle, new byte[64], new SmartCardSlotInfo()) > 0, "power on");
        checkEquals(0, LegacyCardDriverLibrary.contactMemoryLoad(0, hex("0102030405060708"), null), "memory area");
        byte[] four = new byte[4];
        checkEquals(4, SmartCardInterface.read(handle, 4, four, 0x142), "read");
        checkText("05060708", hexOf(four, 4), "the bytes at 4");
        check(NativeProbe.recorded("smart_card_mc_read(" + handle + ", 4, ptr, 4, 66) = 4"), "the older read, type as one byte");
        checkEquals(1, SmartCardInterface.write(handle, 0, hex("FF"), 1), "the older write");
        check(NativeProbe.recorded("smart_card_mc_write(" + handle + ", 0, FF, 1, 1) = 1"), "recorded");
        checkEquals(NO_SYMBOL, SmartCardInterface.touch(handle), "no touch");
        checkEquals(NO_SYMBOL, SmartCardInterface.verify_extend(handle, hex("00"), 0), "no extended verify");
        checkEquals(0, SmartCardInterface.close(handle), "close");
    }

    public static void test10_aDriverWithoutARequiredFunctionIsRefused() {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.WITHOUT_REQUIRED);
        NativeProbe.startLogCapture();
        NativeProbe.simWaitIdle(1000);
        SmartCardInterface.EVENTS.clear();
        int opensBefore = count("smart_card_open(");
        checkEquals(NO_SYMBOL, SmartCardInterface.open(0), "open");
        check(logged(6, "can't find smart_card_mc_verify_data"), "the missing function at error priority");
        check(logged(4, "smart_card_open_clean"), "cleaned up");
        checkEquals(opensBefore, count("smart_card_open("), "the reader was not opened");
        checkEquals(NOT_OPENED, SmartCardInterface.close(0), "unbound");
    }

    public static void test11_aMissingLibraryIsRefused() {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.MISSING);
        NativeProbe.startLogCapture();
        checkEquals(LOAD_LIBRARY, SmartCardInterface.open(0), "open");
        checkEquals(LOAD_LIBRARY, SmartCardInterface.queryMaxNumber(), "query");
        checkEquals(LOAD_LIBRARY, SmartCardInterface.queryPresence(0), "presence");
        check(NativeProbe.loggedAnywhere("no-such-dir"), "the loader's reason logged");
        checkEquals(NOT_OPENED, SmartCardInterface.close(0), "unbound");
    }

    public static void test12_aFailedDriverOpenReleasesAFreshBindingButKeepsAShared() throws InterruptedException {
        LegacyCardDriverLibrary.use(LegacyCardDriverLibrary.STAND_IN);
        NativeProbe.simWaitIdle(1000);
        SmartCardInterface.EVENTS.clear();
        checkEquals(0, NativeProbe.simFailNext(1, 1, 0), "the next contact open fails");
        checkEquals(readerError(ENODEV), SmartCardInterface.open(0), "the driver's code");
        check(logged(4, "COUNTS = 0 "), "no open held the binding");
        checkEquals(NOT_OPENED, SmartCardInterface.touch(0), "released");
        handle = SmartCardInterface.open(0);
        check(handle >= 0, "open");
        nextEvent();
        checkEquals(0, NativeProbe.simFailNext(1, 1, 0), "the next contact open fails");
        checkEquals(readerError(ENODEV), SmartCardInterface.open(0), "a second open fails");
        checkEquals(1, SmartCardInterface.touch(handle), "the first open keeps the binding");
        checkEquals(0, SmartCardInterface.close(handle), "close");
        checkEquals(NOT_OPENED, SmartCardInterface.touch(handle), "released");
    }

    public static void test13_aCallbackMayCloseTheReader() throws InterruptedException {
        checkEquals(0, NativeProbe.simContactInsert(0, PROFILE), "insert");
        handle = SmartCardInterface.open(0);
        check(handle >= 0, "open");
        nextEvent();
        SmartCardInterface.closeOnRemoval = handle;
        checkEquals(0, NativeProbe.simContactRemove(0), "remove");
        Integer closed = SmartCardInterface.CLOSED_IN_CALLBACK.poll(2, TimeUnit.SECONDS);
        check(closed != null, "the close on the driver's thread returned");
        checkEquals(0, closed, "and closed the reader");
        checkEquals(NOT_OPENED, SmartCardInterface.touch(handle), "the binding is gone");
    }
}
