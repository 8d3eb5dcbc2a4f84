package com.tolvexan.jni;

/** One contactless-reader event as the bridge's poll hands it over; the caller sizes the data array. */
public class ContactlessEvent {
    public int nEventID = -1;
    public int nEventDataLength = 0;
    public byte[] arryEventData;

    public ContactlessEvent() {
        this(64);
    }

    public ContactlessEvent(int capacity) {
        arryEventData = capacity < 0 ? null : new byte[capacity];
    }
}
