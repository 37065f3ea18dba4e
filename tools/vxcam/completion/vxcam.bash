# Bash completion for vxcam: its commands, and each command's options.
_vxcam() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="list info storages ls get put rm thumb protect capture props prop raw vendor
        push pull watch models"
    local global="--camera --json --progress --quiet -q --help --version"
    local naming="--new --skip-existing --overwrite --filename"
    local command="" word
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        case $word in
            -*) ;;
            *) command=$word; break ;;
        esac
    done
    case $prev in
        -o|-d|--out|--data) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --camera|--filename|--in|--text|--count|--timeout) return ;;
    esac
    local options=$global
    case $command in
        "") COMPREPLY=($(compgen -W "$commands $global" -- "$cur")); return ;;
        prop) options="get set $global" ;;
        ls) options="-R $global" ;;
        get) options="-R --all -d -o --resume $naming $global" ;;
        rm) options="-y $global" ;;
        thumb|push) options="-o $global" ;;
        capture) options="--download --keep --delete -d $naming $global" ;;
        watch) options="--download --count --timeout $naming $global" ;;
        raw) options="--in --out $global" ;;
        vendor) options="--in --data --text --out $global" ;;
        put|pull) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _vxcam vxcam
