package com.brimsart.jniinterface;

import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;

/** The Java side of the older contact card-reader bridge; reader events arrive through callBack. */
public class SmartCardInterface {
    /** Each reader event as {slot, event}, in arrival order. */
    public static final BlockingQueue<int[]> EVENTS = new LinkedBlockingQueue<>();
    /** The name of the thread each event arrived on, in the same order. */
    public static final BlockingQueue<String> EVENT_THREADS = new LinkedBlockingQueue<>();
    /** A handle to close from the callback of the next removal (-1: none), and what that close returned. */
    public static volatile int closeOnRemoval = -1;
    public static final BlockingQueue<Integer> CLOSED_IN_CALLBACK = new LinkedBlockingQueue<>();

    public static native int queryMaxNumber();
    public static native int queryPresence(int slot);
    public static native int open(int slot);
    public static native int close(int handle);
    public static native int powerOn(int handle, byte[] atr, SmartCardSlotInfo info);
    public static native int powerOff(int handle);
    public static native int setSlotInfo(int handle, SmartCardSlotInfo info);
    public static native int transmit(int handle, byte[] command, byte[] response);
    public static native int read(int handle, int address, byte[] buffer, int type);
    public static native int write(int handle, int address, byte[] buffer, int type);
    public static native int verify(int handle, byte[] data);
    public static native int verify_extend(int handle, byte[] data, int value);
    public static native int setCardInfo(int handle, int a, int b);
    public static native int touch(int handle);

    static void callBack(int slot, int event) {
        EVENT_THREADS.add(Thread.currentThread().getName());
        EVENTS.add(new int[] {slot, event});
        int h = closeOnRemoval;
        if (event == 1 && h >= 0) {
            closeOnRemoval = -1;
            CLOSED_IN_CALLBACK.add(close(h));
        }
    }
}
