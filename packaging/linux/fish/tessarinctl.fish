# fish completion for tessarinctl: its verbs, each verb's options, the models and the hosts.
# fish matches what was typed in any case, as tessarinctl reads models and hosts.

# The verb on the line, if any (a value of an option is no verb).
function __tessarinctl_verb
    set -l words (commandline -opc)
    set -e words[1]
    set -l value 0
    for word in $words
        if test $value = 1
            set value 0
            continue
        end
        switch $word
            case --model --host --device --log --wait-lock --count --timeout --record
                set value 1
            case list read write scan watch
                echo $word
                return 0
        end
    end
    return 1
end

# __tessarinctl_offers OPTION VERB...: the line's verb is one of VERB (- for none) and OPTION is
# not on it yet; --device and --all exclude each other.
function __tessarinctl_offers
    set -l verb (__tessarinctl_verb); or set verb -
    contains -- $verb $argv[2..-1]; or return 1
    set -l given --$argv[1]
    contains -- $argv[1] device all; and set given --device --all
    set -l words (commandline -opc)
    for option in $given
        contains -- $option $words; and return 1
    end
    return 0
end

# True when the word before the cursor is OPTION, whose value is being completed.
function __tessarinctl_after
    set -l words (commandline -opc)
    test (count $words) -gt 1; and test "$words[-1]" = $argv[1]
end

# The keyboards' paths as `tessarinctl list` prints them; the hidraw nodes when it lists none.
function __tessarinctl_devices
    set -l program (commandline -opc)[1]
    set -l paths ($program list 2>/dev/null | string match -r '^/\S+')
    test (count $paths) -gt 0; or set paths /dev/hidraw*
    printf '%s\n' $paths
end

complete -c tessarinctl -f
complete -c tessarinctl -n 'not __tessarinctl_verb' -a list -d 'every attached keyboard and its stored configuration'
complete -c tessarinctl -n 'not __tessarinctl_verb' -a read -d 'the configuration stored in the keyboard'
complete -c tessarinctl -n 'not __tessarinctl_verb' -a write -d 'stores a configuration'
complete -c tessarinctl -n 'not __tessarinctl_verb' -a scan -d 'every HID interface, the keyboard marked'
complete -c tessarinctl -n 'not __tessarinctl_verb' -a watch -d 'configures each keyboard plugged in'

complete -c tessarinctl -n '__tessarinctl_offers model write watch' -l model -r -d 'the keyboard model'
complete -c tessarinctl -n '__tessarinctl_after --model' -x -a 'ZL-A1 ZL-A2 ZL-A3 ZL-B1 ZL-B2 ZL-B3 ZL-B4'
complete -c tessarinctl -n '__tessarinctl_offers host write watch' -l host -r -d 'the host system the keyboard serves'
complete -c tessarinctl -n '__tessarinctl_after --host' -x -a 'Linux DOS Windows'
complete -c tessarinctl -n '__tessarinctl_offers device read write' -l device -r -d 'the keyboard at PATH'
complete -c tessarinctl -n '__tessarinctl_after --device' -x -a '(__tessarinctl_devices)'
complete -c tessarinctl -n '__tessarinctl_offers all read write' -l all -d 'each attached keyboard, side by side'
complete -c tessarinctl -n '__tessarinctl_offers force write watch' -l force -d 'writes even when the keyboard holds it'
complete -c tessarinctl -n '__tessarinctl_offers no-verify write' -l no-verify -d 'does not read the configuration back'
complete -c tessarinctl -n '__tessarinctl_offers wait-lock list read write watch' -l wait-lock -x -d 'waits up to SECONDS for a keyboard another program uses'
complete -c tessarinctl -n '__tessarinctl_offers json - list read write scan watch' -l json -d 'one JSON object instead of lines'
complete -c tessarinctl -n '__tessarinctl_offers log - list read write scan watch' -l log -r -d 'appends the diagnostic log to FILE'
complete -c tessarinctl -n '__tessarinctl_after --log' -F
complete -c tessarinctl -n '__tessarinctl_offers count watch' -l count -x -d 'stops after N keyboards'
complete -c tessarinctl -n '__tessarinctl_offers timeout watch' -l timeout -x -d 'stops when none arrived for SECONDS'
complete -c tessarinctl -n '__tessarinctl_offers record watch' -l record -r -d 'appends a CSV row per keyboard to FILE'
complete -c tessarinctl -n '__tessarinctl_after --record' -F
complete -c tessarinctl -n '__tessarinctl_offers help - list read write scan watch' -l help -d 'the help'
complete -c tessarinctl -n '__tessarinctl_offers version -' -l version -d 'the version and the keyboard looked for'
