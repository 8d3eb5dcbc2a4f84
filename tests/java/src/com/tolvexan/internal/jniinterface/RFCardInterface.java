package com.tolvexan.internal.jniinterface;

import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;

/** The Java side of the older contactless card-reader bridge; reader events arrive through callBack. */
public class RFCardInterface {
    /** A reader event with its data. */
    public static final class Event {
        public final int event;
        public final byte[] data;
        public final String thread;

        Event(int event, byte[] data, String thread) {
            this.event = event;
            this.data = data;
            this.thread = thread;
        }
    }

    /** The reader events in arrival order. */
    public static final BlockingQueue<Event> EVENTS = new LinkedBlockingQueue<>();

    public static native int open();
    public static native int close();
    public static native int searchBegin(int a, int b, int c);
    public static native int searchEnd();
    public static native int attach(byte[] atr);
    public static native int detach();
    public static native int transmit(byte[] command, int length, byte[] response);
    public static native int sendControlCommand(int command, byte[] data, int length);
    public static native int verify(int keyType, int sector, byte[] key, int length);
    public static native int read(int sector, int block, byte[] buffer, int length);
    public static native int write(int sector, int block, byte[] buffer, int length);
    public static native int queryInfo(int[] first, int[] second);
    public static native int readValue(int sector, int block, byte[] buffer, int length, byte[] second);
    public static native int writeValue(int sector, int block, int value, int length, byte address);
    public static native int increment(int sector, int block, int value);
    public static native int decrement(int sector, int block, int value);
    public static native int transfer(int sector, int block);
    public static native int restore(int sector, int block);
    public static native int touch();
    public static native boolean isOpened();

    static void callBack(int event, byte[] data) {
        EVENTS.add(new Event(event, data, Thread.currentThread().getName()));
    }
}
