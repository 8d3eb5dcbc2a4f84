package com.tolvexan.jni;

/** One contact-reader event as the bridge's poll hands it over. */
public class SmartCardEvent {
    public int nEventID = -1;
    public int nSlotIndex = -1;
}
